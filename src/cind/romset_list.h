// ROM-set list exporter: the driver table as a ROM-management datafile (XML) for the tools that
// check and rebuild ROM archives.
#pragma once

struct RFILE;

// Opens path ("wt") and writes the list of the given type; -1 when the file cannot be opened.
int create_datfile(char* path, int type);
int write_datfile(int type, RFILE* file);
// The decoration text of a row (demo, hack, homebrew, prototype, bootleg, comment); one static
// buffer that the next call overwrites.
char* GameDecoration(unsigned int row);
