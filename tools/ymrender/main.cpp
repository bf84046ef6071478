// ymrender SCRIPT OUT.wav: plays a script of timed YM2610 register writes and writes the sound.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ymplay.h"

// Reads the whole script into memory, parses it, renders it and writes the WAV last, so a script
// that fails to parse or render leaves the output path untouched. Port reads and IRQ edges go to
// stdout, messages to stderr. The exit status is 2 for wrong usage and 1 for a failure.
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: ymrender SCRIPT OUT.wav\n\n%s", kYmScriptHelp);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "ymrender: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string path = argv[1];
  // A script named songs/a.txt gives songs; one named without a slash gives an empty baseDir.
  const auto slash = path.find_last_of('/');
  const std::string baseDir = slash == std::string::npos ? "" : path.substr(0, slash);

  YmScript script;
  std::string error;
  if (!YmParseScript(text.str(), baseDir, script, error)) {
    fprintf(stderr, "ymrender: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  YmRenderResult result;
  if (!YmRenderScript(script, result, error)) {
    fprintf(stderr, "ymrender: %s\n", error.c_str());
    return 1;
  }
  for (const YmRead& r : result.reads) printf("read %d 0x%02X at cycle %lld\n", r.port, r.value, (long long)r.cycle);
  for (const YmIrq& q : result.irqs) printf("irq %d at cycle %lld\n", q.state, (long long)q.cycle);
  if (!YmWriteWav(argv[2], result.samples, script.rate)) {
    fprintf(stderr, "ymrender: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
