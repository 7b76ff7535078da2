// Sanitizer suppressions for this test binary, each naming a system library, never our code.
// - Thread sanitizer: the Mesa GL drivers (when SDL_RENDER_DRIVER picks GL) are not instrumented
//   and synchronise their own threads in ways the sanitizer cannot see.
// - Leak checker: libdbus, which SDL uses for the screen saver and input methods, keeps a buffer
//   for the life of the process.
extern "C" const char *__tsan_default_suppressions() {
  return "race:*_dri.so\n"
         "race:libLLVM*\n"
         "mutex:*_dri.so\n";
}

extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
