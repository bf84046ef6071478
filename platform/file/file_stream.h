// File streams of the core: byte streams over files with 64-bit offsets.
//
// Contract each OS port supplies:
// - rfopen takes a UTF-8 path and a mode text of fopen ("rb", "r+b", "wb", "r", "rt", "wt", ...);
//   text modes do not translate line ends (parsers strip CR and LF themselves).
// - Seek origins are 0 (start), 1 (current position) and 2 (end).
// - rfopen_replace writes into a new file beside the target; rfcommit checks through the OS that the
//   new file holds exactly what was written (its length; on the host's file system its bytes too,
//   since a host's write may report a chunk it lost), flushes it and its folder to the disk, renames
//   it over the target and flushes the folder again, so a failed save never damages the file it
//   replaces and a crash leaves the old file or the new one. rfclose on such a
//   stream discards the new file and leaves the target untouched. The target is the file the path
//   leads to through symbolic links, so a link stays and its target gets the new contents; a target
//   that is a folder or no plain file, or a file that cannot be written, is never replaced. The new
//   file takes a name nothing has, and a replaced file keeps its permissions.
// - The new file is named "<target>.part", "<target>.part-2", ... "<target>.part-99". The OS makes it
//   exclusively (nothing that stands at a name is ever opened to write) and locks it before anything
//   writes it, the host's interface included. A save finds there what an interrupted save of the
//   same file left (a plain file with one name that no live save holds, of this user's or of the
//   file's owner, whom a save by root gives its new file) and removes it, links never followed;
//   whatever else has such a name is left alone. Where the file system gives no locks, saves go on
//   without them, and a leftover counts as an interrupted save's only once nothing has written it for
//   an hour.
// - A read that fails (a disk's bad sector) fails the stream for good: rferror tells it, and
//   rfread_error why, so that a reader never takes part of a file for all of it.
// - rfopen for reading opens only a plain file, and never waits on what it meets (a pipe, a
//   device): such a path gives NULL at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct RFILE;

enum : int { RFILE_SEEK_SET = 0, RFILE_SEEK_CUR = 1, RFILE_SEEK_END = 2 };

RFILE* rfopen(const char* path, const char* mode);
// Closes the stream; 0 on success, -1 when the stream was NULL or buffered data could not be written.
int rfclose(RFILE* stream);

// Elements of elem_size bytes read or written; fewer than elem_count on end of file or error.
int64_t rfread(void* buffer, size_t elem_size, size_t elem_count, RFILE* stream);
int64_t rfwrite(const void* buffer, size_t elem_size, size_t elem_count, RFILE* stream);

// 0 on success, -1 on failure (the position is then unchanged).
int rfseek(RFILE* stream, int64_t offset, int origin);
// Current position, -1 on failure.
int64_t rftell(RFILE* stream);
// Length of the file in bytes, -1 on failure; the position is unchanged.
int64_t rfsize(RFILE* stream);

// Non-zero once a read or write of the stream failed (end of file is no failure).
int rferror(RFILE* stream);
// Why a read of the stream failed: the errno of the first read that did (EIO when the OS gave none);
// 0 when none did.
int rfread_error(RFILE* stream);
// That cause in words for the user, for a load: "the disk could not be read", ...
const char* rfread_cause(int error);
int rfeof(RFILE* stream);
int rfflush(RFILE* stream);
// Reads a line as fgets does (the line end is kept); NULL at end of file or on error.
char* rfgets(char* buffer, int max_count, RFILE* stream);
// The next byte as 0-255, or -1 at end of file or on error.
int rfgetc(RFILE* stream);
int rfprintf(RFILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// NULL when the target cannot be replaced (see rftarget) or the new file cannot be made.
RFILE* rfopen_replace(const char* path);
// As rfopen_replace, but a symbolic link at path is replaced itself, never written through: for a
// copy put in a place of the program's own.
RFILE* rfopen_replace_entry(const char* path);
// Completes a stream of rfopen_replace: 0 when the target now holds exactly what was written;
// -1 on any failure, with the target as it was. The stream is closed either way.
int rfcommit(RFILE* stream);

// Gives the file at from the name to, which must be free: an existing file of that name is never
// replaced. 0 on success, 1 when the name is taken, -1 when the rename fails.
int rfrename_unused(const char* from, const char* to);

// Whether a regular file exists at path.
bool rfexists(const char* path);

// The file that path leads to through symbolic links (the last link's target, which need not exist
// yet), into out of size bytes; false when it does not fit or the links go round.
bool rfresolve(const char* path, char* out, size_t size);

// What a save to path meets, links followed: why rfopen_replace refuses it, or whether a file is
// there to keep when it fails.
enum : int {
  RFILE_TARGET_NONE = 0,   // nothing yet: a new file is made
  RFILE_TARGET_FILE,       // a file that may be replaced
  RFILE_TARGET_READ_ONLY,  // a file that cannot be written, or that nobody may write (root is kept to that too)
  RFILE_TARGET_FOLDER,
  RFILE_TARGET_OTHER,      // a device, a pipe, or links that go round
};
int rftarget(const char* path);

// What a load from path meets, links followed: a file it may read, or what stands there instead.
enum : int {
  RFILE_AT_NONE = 0,
  RFILE_AT_FILE,        // a plain file this process may read
  RFILE_AT_UNREADABLE,  // a plain file this process may not read
  RFILE_AT_FOLDER,
  RFILE_AT_PIPE,
  RFILE_AT_DEVICE,
  RFILE_AT_SOCKET,
  RFILE_AT_LINK_LOOP,   // links that lead back to one of themselves
  RFILE_AT_LINK_CHAIN,  // more links in a row than the system follows
};
int rfwhat(const char* path);
// The words for what rfwhat found that is no file to read ("a folder", "a named pipe", ...); NULL for
// none and for a file.
const char* rfwhat_name(int what);

// Why the last replace of this thread failed: the errno of the step that failed (the open, a write
// into its stream, the commit), or one of the causes below; 0 when none did since it was opened.
// After a commit that went through: RFILE_MODE_NOT_KEPT, or 0.
int rfreplace_error(void);
enum : int {
  RFILE_LOST_WRITE = -1,     // the new file, read back, does not hold what every write reported written
  RFILE_TEMP_TAKEN = -2,     // the new file's name no longer leads to it: something else took it away
  RFILE_TEMP_CHANGED = -3,   // the new file holds more than was written: something else wrote into it
  RFILE_MODE_NOT_KEPT = -4,  // committed, but the file replaced could not hand its permissions on
};
// That cause in words for the user, for a save to path: "no free temporary name", "no such folder",
// "the file is read-only", "the folder is read-only", "the disk is full", ...
const char* rfcause(int error, const char* path);
