// Octo assembler (in progress).
#include "assembler/octo.h"

int octo_assemble(std::string_view, const std::string &filename, OctoProgram *out) {
  *out = OctoProgram{};
  out->error = filename + ":1:1: the assembler is not built yet";
  return 0;
}

std::string octo_symbols(const OctoProgram &) { return {}; }

const char *octo_labelat(const OctoProgram &program, uint32_t address) {
  for (const auto &l : program.labels)
    if (l.second == address) return l.first.c_str();
  return nullptr;
}
