// Named shared memory and a named lock shared between processes (on Windows a file mapping and a
// mutex of the same names).
//
// Names are given as Windows names them, "Local\NAME"; the POSIX port turns them into "/NAME".
// Contract each OS port supplies:
// - an object made by Create can be opened only by the same user (mode 0600); a stale object of
//   the same name, left by a dead process whose id was the same, is replaced, never reused;
// - the creator's Close removes the name; an opener's Close leaves it;
// - a lock whose holder died is handed to the next taker (who is told the data may be half
//   written), so a crashed process never blocks the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PlatformSharedMemory;
struct PlatformNamedLock;

// A new object of size zeroed bytes, mapped read-write; nullptr on failure.
PlatformSharedMemory* PlatformSharedMemoryCreate(const std::string& name, size_t size);
// An existing object mapped read-write; nullptr when there is none or it is smaller than size.
PlatformSharedMemory* PlatformSharedMemoryOpen(const std::string& name, size_t size);
void* PlatformSharedMemoryData(PlatformSharedMemory* memory);
// Unmaps (and, for the creator, removes the name); nullptr is ignored.
void PlatformSharedMemoryClose(PlatformSharedMemory* memory);

PlatformNamedLock* PlatformNamedLockCreate(const std::string& name);
PlatformNamedLock* PlatformNamedLockOpen(const std::string& name);
// Takes the lock within timeout_ms (0: only when free now); true when taken, also from a holder
// that died.
bool PlatformNamedLockTake(PlatformNamedLock* lock, uint32_t timeout_ms);
void PlatformNamedLockRelease(PlatformNamedLock* lock);
void PlatformNamedLockClose(PlatformNamedLock* lock);
