// The debugger's core: breakpoints (at an address or label, with a condition, a hit count or a
// log message), watchpoints on memory ranges and registers, stepping forwards (into, over, out,
// to an address) and backwards (one instruction, over a call, to the previous hit), a trace of
// the last instructions and a profile per address and label.
//
// The machine's plain step stays as it is: while the debugger is on, the frame loop hands the
// frame to dbg_runframe, which runs the plain step one instruction at a time and checks around
// it. Going backwards uses an undo record per instruction (the registers, the bytes and screens
// the instruction may change, found by decoding it), kept in a ring of bounded size; undoing and
// redoing swap the record with the machine, so every earlier state comes back exactly.
//
// Addresses at this interface are the program's own: 0x200 is the program's first byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/dbgexpr.h"

struct OctoProgram;

struct DbgBreakpoint {
  int id = 0;
  uint32_t address = 0;
  bool hascondition = false;
  DbgExpr condition;
  uint32_t count = 0;   // stop from the count-th hit on (0: every hit)
  uint32_t hits = 0;    // hits so far (with the condition true)
  std::string log;      // not empty: print this (with {EXPR} replaced) instead of stopping
  std::string name;     // a source's :breakpoint name, empty for the user's own
};

enum DbgWatchKind : uint8_t { DBG_READ = 1, DBG_WRITE = 2, DBG_ACCESS = 3 };

struct DbgWatchpoint {
  int id = 0;
  int reg = -1;             // -1: memory; 0..15 v0..vF, 16 i, 17 dt, 18 st
  uint32_t address = 0;     // memory: first byte (program address)
  uint32_t length = 0;
  uint8_t kind = DBG_WRITE;
  std::vector<uint8_t> shadow;  // the watched bytes as last seen
  int64_t last = 0;             // a register's value as last seen
};

// What an instruction of the common classes changes (the registers, I, pc, the tick count, the
// 60 Hz timers' phase and the random table's position): the compact undo entry. An instruction
// that changes anything else of the machine's core, its memory, regions or screens gets a full
// record instead.
struct DbgSmall {
  uint8_t v[16];
  int32_t i, pc, tick, lasttick;
  double phase;
  float laststep;
  uint8_t randomcount;
};

// One instruction's undo (or, once undone, redo) record: the machine's parts it may change. The
// core (the registers, timers and the frame's tick count) is held in place; the rest only for the
// instructions that may change it. A compact record holds a DbgSmall in its core and nothing else.
constexpr size_t DBG_COREBYTES = 112;
struct DbgRecord {
  uint64_t seq = 0;     // instructions executed before it
  uint32_t pc = 0;      // program offset of the instruction
  uint16_t opcode = 0;
  uint8_t parts = 0;    // which optional parts are held (see debugger.cpp)
  bool boundary = false;  // a frame boundary, not an instruction
  bool compact = false;   // the core holds a DbgSmall
  uint8_t core[DBG_COREBYTES];
  std::vector<uint8_t> extra;                           // the other regions, screens, tellarix picture
  std::vector<std::pair<uint32_t, uint8_t>> memory;     // offset, byte
  size_t bytes() const { return sizeof *this + extra.size() + memory.size() * 8; }
};
static_assert(sizeof(DbgSmall) <= DBG_COREBYTES);

// A slot of the undo ring: a compact record in place, or a mark that the next full record (in
// the ring's own ring of full records, which goes in the same order) is this one.
struct DbgSlot {
  uint64_t seq = 0;
  uint32_t pc = 0;
  uint16_t opcode = 0;
  bool full = false;
  DbgSmall small;
};
constexpr size_t DBG_SLOTBYTES = sizeof(DbgSlot);

constexpr size_t DBG_HISTORYRECORDS = 1 << 18;

// The undo records, oldest first, in a ring of slots that are used again (full records with the
// storage their parts had), so a step allocates nothing once the ring is full.
struct DbgRing {
  std::vector<DbgSlot> slots;
  size_t capacity = DBG_HISTORYRECORDS;  // slots, allocated at the first record
  size_t head = 0;  // the slot the next record goes into
  size_t count = 0;
  std::vector<DbgRecord> fulls;  // the full records, oldest first, a ring that grows as needed
  size_t fullhead = 0, fullcount = 0;
  bool empty() const { return count == 0; }
  size_t size() const { return count; }
  const DbgSlot &back() const { return slots[head == 0 ? slots.size() - 1 : head - 1]; }
  const DbgSlot &front() const { return slots[head >= count ? head - count : head + slots.size() - count]; }
  DbgRecord &fullback() { return fulls[fullhead == 0 ? fulls.size() - 1 : fullhead - 1]; }
  DbgRecord &fullfront() {
    return fulls[fullhead >= fullcount ? fullhead - fullcount : fullhead + fulls.size() - fullcount];
  }
  bool backboundary() { return back().full && fullback().boundary; }
  uint32_t backpc() { return back().full ? fullback().pc : back().pc; }
  size_t backbytes() { return back().full ? fullback().bytes() : DBG_SLOTBYTES; }
  size_t frontbytes() { return front().full ? fullfront().bytes() : DBG_SLOTBYTES; }
  // A new compact slot after the newest (the oldest record makes way when every slot is taken:
  // its bytes are given back through *freed); the caller fills it.
  DbgSlot &pushslot(size_t *freed);
  // A cleared full record after the newest.
  DbgRecord &pushfull(size_t *freed);
  // Moves the newest record out (a compact one as a DbgRecord with compact set).
  void popback(DbgRecord *out);
  void popfront();
  void clear() { head = count = fullhead = fullcount = 0; }
};

struct DbgTraceEntry {
  uint64_t seq;
  uint32_t pc;         // program offset
  uint16_t opcode;
  uint32_t changed;    // bit r: v(r) changed; bit 16 i, 17 dt, 18 st, 19 sp
  uint8_t v[16];       // after the instruction
  int32_t i, dt, st, sp;
};

enum DbgMode : uint8_t {
  DBG_RUN,       // continue: until a breakpoint or watchpoint
  DBG_STEP,      // `remaining` instructions
  DBG_NEXT,      // through a call: until pc == target at stack depth `depth`
  DBG_FINISH,    // until the stack depth falls below `depth`
  DBG_UNTIL,     // until pc == target
  DBG_STOPPED,
};

constexpr size_t DBG_TRACESIZE = 16384;

// Reach beyond the ring: full images of the machine taken now and then at a frame's start, and a
// journal of what the host fed the machine (key scans, the clock's timer steps, the frame
// boundaries), so that any earlier instruction is found again by going back to the nearest image
// before it and running forwards to it, with the journal's values in place of the host's.
constexpr uint64_t DBG_SNAPSHOTINSTRUCTIONS = 100000;  // an image after at least this many ...
constexpr uint64_t DBG_SNAPSHOTFRAMES = 1000;           // ... or this many frames
constexpr size_t DBG_MAXSNAPSHOTS = 4096;               // past that, every other older one goes
constexpr size_t DBG_REACHLIMIT = size_t(256) << 20;    // bytes; past that the oldest go

using DbgBytes = std::vector<std::pair<uint32_t, uint8_t>>;  // offset, byte

struct DbgSnapshot {
  uint64_t seq = 0;            // instructions executed before it
  std::vector<uint8_t> image;  // registers, regions, screens, tellarix picture; or empty, and ...
  DbgBytes imagediff;          // ... the image's bytes that differ from the snapshot before
  DbgBytes memory;             // bytes of memory that differ from the snapshot before
};

enum DbgJournalKind : uint8_t {
  DBG_J_BOUNDARY,  // before instruction seq: the frame boundary's changes (registers and regions)
  DBG_J_HOST,      // after instruction seq: the host-fed fields as they were then
  DBG_J_KEYOP,     // instruction seq read the keys: its whole effect (registers and regions)
};

struct DbgJournalEntry {
  uint64_t seq = 0;
  uint8_t kind = DBG_J_HOST;
  DbgBytes bytes;  // offset in the kind's image, byte after
};

struct DbgReach {
  std::vector<DbgSnapshot> snapshots;  // oldest first
  std::vector<uint8_t> base;           // memory at the oldest snapshot
  std::vector<uint8_t> shadow;         // memory at the newest snapshot
  std::vector<uint8_t> imageshadow;    // the image at the newest snapshot
  std::vector<DbgJournalEntry> journal;
  uint64_t framessince = 0;            // frame starts since the newest snapshot
  uint64_t interval = DBG_SNAPSHOTINSTRUCTIONS;
  uint64_t frameinterval = DBG_SNAPSHOTFRAMES;
  size_t maxsnapshots = DBG_MAXSNAPSHOTS;
  size_t bytes = 0;                    // held by snapshots and journal
  uint64_t replays = 0;                // refills of the ring from a snapshot (for tests)
};

struct Debugger {
  bool on = false;
  std::vector<DbgBreakpoint> breakpoints;
  std::vector<DbgWatchpoint> watchpoints;
  int nextid = 1;
  std::vector<uint8_t> bpmap;  // 1 MiB while a breakpoint exists: 1 where one is (by program offset)
  bool anybp = false;
  bool anywatch = false;
  bool anyreadwatch = false;
  bool anyregwatch = false;

  // Symbols of a program that came from a source.
  std::vector<std::pair<std::string, uint32_t>> labels;  // sorted by address
  std::vector<int32_t> lines;    // source line per byte from 0x200
  struct Monitor {
    std::string name;
    uint32_t address;
    int32_t length;
    bool isregister;
  };
  std::vector<Monitor> monitors;

  // Running.
  DbgMode mode = DBG_STOPPED;
  uint64_t remaining = 0;
  uint32_t target = 0;       // program offset
  int32_t depth = 0;
  uint64_t seq = 0;          // instructions executed so far (the live head)
  uint64_t framecount = 0;   // instructions run in the current frame (live)
  std::string stopreason;    // set when something stopped the run

  // History.
  bool history = true;
  size_t historylimit = size_t(64) << 20;  // bytes
  size_t historybytes = 0;
  DbgRing undo;
  std::vector<DbgRecord> redo;
  uint64_t position = 0;     // seq of the state shown (== seq unless in the past)

  DbgReach reach;

  // Trace and profile.
  std::unique_ptr<DbgTraceEntry[]> trace;
  uint64_t tracecount = 0;
  std::vector<uint32_t> profile;  // by program offset, instructions executed

  // Output of the session: one line per answer.
  void (*print)(const std::string &line) = nullptr;
  // Where a stopped session gets its next command (script mode); returns false at the end.
  bool (*nextcommand)(std::string *line) = nullptr;
};
extern Debugger dbg;

// Puts the debugger back to its start (off, nothing set).
void dbg_reset();
// Turns the debugger on for the loaded program; starts stopped at its first instruction.
void dbg_start();
// A new program was loaded (or the machine reset): history, trace, profile and hit counts start
// anew; breakpoints and watchpoints stay.
void dbg_programloaded();
// The machine's state jumped outside the debugger's run (a state loaded, a rewind step): the
// undo history starts again at the new state, so a reverse step never lands in a mix of the two;
// breakpoints, watchpoints, trace and profile stay.
void dbg_statejumped();
// The symbols of a program assembled from a source (labels, lines, :breakpoint, :monitor); null
// forgets them.
void dbg_setsymbols(const OctoProgram *program);

// Runs the current frame's instructions (the frame loop calls it instead of its own loop while the
// debugger is on): the plain step one instruction at a time, the checks around it, and the
// session's commands whenever it stands still.
void dbg_runframe(float framestep);

// Session commands (script mode and the window). One command; answers through dbg.print.
// Returns 1 when the command set the machine running (continue, step, ...), 0 otherwise;
// quit asks the program to end.
int dbg_command(std::string_view line);

// The backward moves: "rstep" (count instructions), "rnext", "rcontinue". Each prints its stop.
int dbg_reverse(std::string_view what, uint64_t count);

// Address parsing: a number, a label or an expression. Returns 1 and the program address.
int dbg_parseaddress(std::string_view text, uint32_t *address, std::string *error);
int dbg_labellookup(std::string_view name, uint32_t *address);
// The label at or before an address ("main+4"), or "" when none.
std::string dbg_symbolize(uint32_t address);
// The label exactly at an address, or null.
const char *dbg_labelat(uint32_t address);
int32_t dbg_sourceline(uint32_t address);

// Breakpoints and watchpoints (ids are shared and start at 1). Return the id, or 0 with *error.
int dbg_addbreakpoint(uint32_t address, const std::string &condition, uint32_t count, const std::string &log,
                      std::string *error);
int dbg_addwatch(uint32_t address, uint32_t length, uint8_t kind, std::string *error);
int dbg_addregwatch(int reg, std::string *error);
bool dbg_delete(int id);
void dbg_togglebreakpoint(uint32_t address);

// Single moves outside the frame loop (the window and tests): one instruction forward with the
// checks (live or redone), one back. Return false when there is nothing to move to.
bool dbg_stepforward();
bool dbg_stepback();

// The return stack as the program's addresses of the calls, outermost first (a return slot holds
// the call's program offset, or under the flat memory the call's own 16-bit address).
std::vector<uint32_t> dbg_callstack();

// The stop line: "stopped at 0x202 main (breakpoint 1)".
std::string dbg_stopline(const std::string &reason);
// Lines for `regs`, `x`, `trace N`, `profile`.
std::string dbg_regsline();
std::string dbg_memline(uint32_t address, uint32_t count);
std::vector<std::string> dbg_tracelines(size_t count);
std::vector<std::string> dbg_profilelines(size_t count);
// Writes the whole trace as text lines; false when the file cannot be written.
bool dbg_exporttrace(const std::string &path, size_t count, std::string *why = nullptr);
