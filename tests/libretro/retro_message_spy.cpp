// Preloaded into RetroArch by the RetroArch test: hands the core an environment callback that
// writes every on-screen message the core sends, with RetroArch's answer, to standard error and
// passes the call on unchanged. RetroArch logs nothing of messages meant for its screen alone, so
// this is how the test sees them. It takes the core's retro_set_environment from RetroArch's dlsym.
#include <dlfcn.h>
#include <libretro.h>

#include <cstdio>
#include <cstring>

namespace {

retro_environment_t sHostEnvironment = nullptr;
void (*sCoreSetEnvironment)(retro_environment_t) = nullptr;

bool Environment(unsigned cmd, void* data) {
  const bool answer = sHostEnvironment && sHostEnvironment(cmd, data);
  if (cmd == RETRO_ENVIRONMENT_SET_MESSAGE_EXT && data) {
    const auto* m = static_cast<const retro_message_ext*>(data);
    std::fprintf(stderr, "[spy] SET_MESSAGE_EXT target %d level %d answer %d: %s\n", int(m->target), int(m->level),
                 int(answer), m->msg ? m->msg : "");
  } else if (cmd == RETRO_ENVIRONMENT_SET_MESSAGE && data) {
    const auto* m = static_cast<const retro_message*>(data);
    std::fprintf(stderr, "[spy] SET_MESSAGE answer %d: %s\n", int(answer), m->msg ? m->msg : "");
  }
  return answer;
}

void SetEnvironment(retro_environment_t cb) {
  sHostEnvironment = cb;
  sCoreSetEnvironment(Environment);
}

using DlsymFn = void* (*)(void*, const char*);

DlsymFn RealDlsym() {
  static DlsymFn real = reinterpret_cast<DlsymFn>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
  if (!real) real = reinterpret_cast<DlsymFn>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
  return real;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlsym(void* handle, const char* name) {
  void* symbol = RealDlsym()(handle, name);
  if (symbol && std::strcmp(name, "retro_set_environment") == 0) {
    sCoreSetEnvironment = reinterpret_cast<void (*)(retro_environment_t)>(symbol);
    return reinterpret_cast<void*>(SetEnvironment);
  }
  return symbol;
}
