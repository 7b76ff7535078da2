// The c8asm command: assembles one source file into a program file.
//
//   c8asm IN.asm -o OUT.ch8
//
// Exit status: 0 assembled and written, 1 the source has errors or a file could not be read or
// written (no output file is left behind), 2 bad arguments.
#include <cstring>

#include "runtime/debug.h"
#include "tools/c8asm/c8asm.h"

namespace {

int usage() {
  _dbg_printf("usage: c8asm IN.asm -o OUT.ch8\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  const char *in = nullptr;
  const char *out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (i + 1 >= argc || out) return usage();
      out = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      usage();
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      _dbg_printf("c8asm: unknown option '%s'\n", argv[i]);
      return usage();
    } else {
      if (in) return usage();
      in = argv[i];
    }
  }
  if (!in || !out) return usage();
  int status = 0;
  if (!c8asm_assemblefile(in)) {
    if (c8asm.errors)
      _dbg_printf("%s: %d error%s\n", in, c8asm.errors, c8asm.errors == 1 ? "" : "s");
    status = 1;
  } else if (!c8asm_writefile(out)) {
    status = 1;
  }
  c8asm_reset();
  return status;
}
