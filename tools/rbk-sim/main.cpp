// rbk-sim: two peer-to-peer rollback sessions with the toy game in one process, on virtual time,
// over a simulated link. Prints one final line; exit status 1 on any desync.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "match.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: rbk-sim [--frames N] [--seed S] [--rtt MS] [--jitter MS] [--loss P] [--reorder P] [--dup P]\n"
               "               [--outage AT_MS:LEN_MS] [--fps-b FPS] [--delay FRAMES] [--verbose]\n");
}

// Accepts text only when strtod consumes all of it and the value lies in the closed range. Empty
// text and trailing characters such as "12x" fail, and the negated range test also turns away NaN,
// which compares false with everything. On failure *out keeps its old value.
bool Number(const char* text, double low, double high, double* out) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= low && value <= high)) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  MatchParams params;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--verbose") {
      params.verbose = true;
      continue;
    }
    // An option other than --verbose needs a following value, so a lone last argument ends here
    // whether or not its name is known.
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* value = argv[++i];
    double v = 0;
    bool ok = true;
    // The comma expression assigns the field even when parsing failed, leaving v at 0. That value
    // never reaches RunMatch, because the check on ok below returns first. Fractions are cut off:
    // 90.7 gives 90 frames.
    if (arg == "--frames") ok = Number(value, 1, 10'000'000, &v), params.frames = static_cast<int>(v);
    else if (arg == "--seed") ok = Number(value, 0, 1e18, &v), params.seed = static_cast<uint64_t>(v);
    else if (arg == "--rtt") ok = Number(value, 0, 10'000, &params.link.rtt_ms);
    else if (arg == "--jitter") ok = Number(value, 0, 10'000, &params.link.jitter_ms);
    else if (arg == "--loss") ok = Number(value, 0, 1, &params.link.loss);
    else if (arg == "--reorder") ok = Number(value, 0, 1, &params.link.reorder);
    else if (arg == "--dup") ok = Number(value, 0, 1, &params.link.dup);
    else if (arg == "--fps-b") ok = Number(value, 1, 1000, &params.fps_b);
    else if (arg == "--delay") ok = Number(value, 0, 60, &v), params.delay = static_cast<int>(v);
    else if (arg == "--outage") {
      long long at = 0, length = 0;
      // Both numbers must be present and non-negative: 5000:2000 cuts the link from 5000 ms for
      // 2000 ms.
      ok = std::sscanf(value, "%lld:%lld", &at, &length) == 2 && at >= 0 && length >= 0;
      params.link.outage_at_ms = at;
      params.link.outage_len_ms = length;
    } else {
      Usage();
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "rbk-sim: bad value for %s: %s\n", arg.c_str(), value);
      // Status 2 marks bad usage, keeping it apart from the 1 that reports a desync.
      return 2;
    }
  }
  MatchResult result = RunMatch(params);
  if (params.verbose)
    std::printf("checked=%d idle=%d resumed=%d stuck=%d datagrams=%d virtual_ms=%lld first_desync=%d\n", result.checked,
                result.idle, result.resumed ? 1 : 0, result.stuck ? 1 : 0, result.datagrams,
                static_cast<long long>(result.virtual_ms), result.first_desync_frame);
  std::printf("%s\n", result.Line().c_str());
  return result.desyncs ? 1 : 0;
}
