// The debugger window's model: what the window shows, built by the worker thread from the machine
// and the debugger core once a frame, and the commands the window's buttons and keys send back,
// run by the worker before the frame's instructions. The window (UI thread) never touches the
// machine; the two meet here under one lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DbgViewLine {
  uint32_t address = 0;  // program address
  std::string label;     // a label that starts here, or ""
  int32_t sourceline = 0;
  std::string bytes;     // "6a05"
  std::string text;      // the instruction in Octo syntax (or the data byte's value)
  bool breakpoint = false;
  bool current = false;  // the program counter is here
};

struct DbgViewModel {
  uint64_t serial = 0;      // goes up with every change the worker publishes
  bool on = false;          // the debugger runs the program
  bool stopped = false;
  std::string status;       // the last stop line, or "running"
  std::string regsline;     // as the `regs` command answers
  uint8_t v[16] = {};
  uint32_t pc = 0, i = 0;
  int32_t dt = 0, st = 0, sp = 0;
  std::vector<uint32_t> stack;  // the calls' addresses, outermost first
  uint8_t keys[16] = {};
  std::vector<DbgViewLine> disassembly;  // around the program counter
  uint32_t memorystart = 0;              // program address of the memory view's first byte
  std::vector<uint8_t> memory;           // the bytes around I
  std::vector<uint8_t> watched;          // 1 where a watchpoint covers the byte
  int32_t width = 64, height = 32;       // the display in pixels
  std::vector<uint8_t> plane1, plane2;   // one byte a pixel
  bool xo = false;
  std::vector<std::string> breakpoints, watchpoints, trace, profile, log;
  uint64_t position = 0, seq = 0;        // where the session stands, and its newest instruction
};

// UI thread: the window wants the debugger (open) or not (closed). The first opening with
// `startstopped` stands at the next instruction, as --debug starts.
void dbgview_request(bool open, bool startstopped);
// UI thread: a command for the worker ("continue", "pause", "step", "toggle 0x2a4", ...).
void dbgview_post(const std::string &command);
// UI thread: copies the model when it changed since `serial`; false otherwise.
bool dbgview_take(uint64_t serial, DbgViewModel *out);

// Worker thread: the frame loop's hook (in place of the plain loop): turns the debugger on or off
// as the window asks, runs the window's commands, the frame's instructions and publishes the model.
void dbgview_runframe(float framestep);
// Worker thread: a program was loaded (its symbols, a fresh history while the debugger is on).
struct OctoProgram;
void dbgview_programloaded(const OctoProgram *symbols);
// Puts the shared state back to its start (tests).
void dbgview_reset();
