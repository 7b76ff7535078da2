// Assembler for the Octo language: turns source text into a CHIP-8 / SuperChip / XO-CHIP program
// image, keeping the labels, the source line of every byte and the debugger directives.
//
// Symbol text (octo_symbols): one entry per line, fields separated by one space, addresses as
// 0x followed by lowercase hex digits (at least three), in this order:
//   label 0x202 main              a label and its address
//   line 0x202 12                 the 1-based source line a run of bytes starting at that address
//                                 came from (one line per change of source line)
//   breakpoint 0x230 name         a `:breakpoint NAME`, stopping before the instruction there
//   monitor 0x300 8 name          a `:monitor`: address (or register, as `v3`), length in bytes
//   monitor v3 -1 name %2i x      (-1 when a format text is given instead), the name as written,
//                                 and the format text if any: the rest of the line, with a newline
//                                 written as \n and a backslash doubled
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct OctoMonitor {
  uint32_t address;
  int32_t length;      // bytes to show; -1 when `format` describes the view
  std::string name;
  std::string format;  // empty, or the format text of `:monitor NAME "text"`
  bool isregister = false;  // `address` is a register number: v-registers from it are shown
};

struct OctoBreakpoint {
  uint32_t address;
  std::string name;
};

struct OctoProgram {
  std::vector<uint8_t> bytes;  // the program image from address 0x200
  std::string error;           // empty on success, else "FILE:LINE:COL: message"
  std::vector<std::pair<std::string, uint32_t>> labels;  // label name -> address
  std::vector<int32_t> lines;  // source line (1-based) of each byte of `bytes`, 0 for none; code
                               // from a macro or string mode has the line that invoked it
  std::vector<OctoBreakpoint> breakpoints;
  std::vector<OctoMonitor> monitors;
  bool usesschip = false;   // the source used SuperChip statements
  bool usesxochip = false;  // the source used XO-CHIP statements
};

// Assembles source text; filename is used in messages. Returns 1 on success, 0 with out->error set
// (and everything else in *out empty). The image holds what was assembled from 0x200 up to the
// highest address written; bytes written below 0x200 (scratch data under `:org`) are left out.
// Sources over 16 MiB, expansions past a fixed budget or nesting depth, and images past 64 KiB
// are refused, so every input ends in bounded time and memory.
int octo_assemble(std::string_view source, const std::string &filename, OctoProgram *out);

// The symbols in the text form described at the top of this header.
std::string octo_symbols(const OctoProgram &program);

// The name of the label at `address`, or nullptr when none; the first defined wins.
const char *octo_labelat(const OctoProgram &program, uint32_t address);
