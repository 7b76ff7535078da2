// Thread-sanitizer suppressions for this test binary: the Mesa GL drivers under SDL's renderer
// are not instrumented and synchronise their own threads in ways the sanitizer cannot see.
// Reports whose stacks pass through our code alone are not suppressed.
extern "C" const char *__tsan_default_suppressions() {
  return "race:*_dri.so\n"
         "race:libLLVM*\n"
         "mutex:*_dri.so\n";
}
