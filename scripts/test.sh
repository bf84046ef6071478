#!/usr/bin/env bash
# Builds and runs every test: the release build, then the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (without the labels "slow" and "long", whole-program runs that take
# minutes there), with each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/install-deps.sh
scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$jobs")
# The game program's self-test result lines and the online match's figures, for the log.
grep -h "^qarnplay " build/Testing/Temporary/LastTest.log || true

CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQARN_SANITIZE=ON -DQARN_FUZZ=ON -DQARN_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure --parallel "$jobs" -LE "slow|long")
