// Disassembly of a CHIP-8 / SuperChip / XO-CHIP program image (loaded at 0x200) into an Octo
// source that assembles back to the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The source text for `program`. Code is what the control flow reaches from 0x200 (jumps,
// calls, skips, returns; `jump0` ends a path); everything else is written as data bytes. Jump
// and call targets and the data that `i :=` points at get labels (`main` for 0x200); a target
// that falls inside an instruction is written as a number.
std::string octo_disassemble(std::span<const uint8_t> program);

// One instruction in Octo syntax ("v3 += 0x01"), empty when the opcode has no Octo statement.
// `op` is the first two bytes, `next` the two after them (used by `i := long`); `target`
// replaces the numeric address of a jump, call or `i :=` when not empty.
std::string octo_statement(uint16_t op, uint16_t next, const std::string &target = {});
