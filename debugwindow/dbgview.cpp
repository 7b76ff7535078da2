// The debugger window's model and its command queue. The worker builds the model from the machine
// and the debugger core at the end of each frame the window is open (registers, stack, timers,
// keys, the disassembly around the program counter with labels, source lines and breakpoints, the
// memory around I with the watched bytes, both bit planes, the lists), and runs the commands the
// window posted before the frame's instructions. Pausing is the one command the script mode has
// no use for: it stops a running session at the instruction it has come to.
#include "debugwindow/dbgview.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "debugger/dbgexpr.h"
#include "debugger/debugger.h"
#include "disassembler/disasm.h"
#include "machine/chip8.h"
#include "machine/chip8xo.h"

namespace {

constexpr size_t LOGLINES = 64;
constexpr int DISASM_BEFORE = 8;   // instructions shown before the program counter
constexpr int DISASM_LINES = 28;
constexpr uint32_t MEMORY_BYTES = 128;

struct DbgView {
  // Shared, under lock.
  std::mutex lock;
  DbgViewModel model;
  std::vector<std::string> commands;
  bool wanted = false;        // the window is open
  bool startstopped = false;  // the next opening stands at the next instruction
  // Worker only.
  std::deque<std::string> log;
  bool published_on = false;
};
DbgView view;

// The answers of the commands the window runs, kept for its log.
std::vector<std::string> *g_capture = nullptr;
void print_line(const std::string &line) {
  if (g_capture) {
    g_capture->push_back(line);
    return;
  }
  view.log.push_back(line);
  while (view.log.size() > LOGLINES) view.log.pop_front();
}

std::vector<std::string> answers(const char *command) {
  std::vector<std::string> lines;
  g_capture = &lines;
  dbg_command(command);
  g_capture = nullptr;
  return lines;
}

bool has_breakpoint(uint32_t address) {
  for (const DbgBreakpoint &b : dbg.breakpoints)
    if (b.address == address) return true;
  return false;
}

void build_disassembly(DbgViewModel &m) {
  const uint32_t pc = dbgexpr_pc();
  const uint32_t first = pc >= 0x200 + 2 * DISASM_BEFORE ? pc - 2 * DISASM_BEFORE : (pc >= 0x200 ? 0x200 + (pc & 1) : pc);
  uint32_t at = first;
  for (int n = 0; n < DISASM_LINES; n++) {
    DbgViewLine l;
    l.address = at;
    const uint32_t off = dbgexpr_offset(at);
    const uint16_t op = static_cast<uint16_t>((chip8_memread(off) << 8) | chip8_memread(off + 1));
    const uint16_t next = static_cast<uint16_t>((chip8_memread(off + 2) << 8) | chip8_memread(off + 3));
    const char *label = dbg_labelat(at);
    if (label) l.label = label;
    l.sourceline = dbg_sourceline(at);
    const bool islong = op == 0xF000;
    char bytes[16];
    if (islong)
      std::snprintf(bytes, sizeof bytes, "%04x %04x", op, next);
    else
      std::snprintf(bytes, sizeof bytes, "%04x", op);
    l.bytes = bytes;
    l.text = octo_statement(op, next);
    if (l.text.empty()) {
      char data[16];
      std::snprintf(data, sizeof data, "0x%02x 0x%02x", op >> 8, op & 0xFF);
      l.text = data;
    }
    l.breakpoint = has_breakpoint(at);
    l.current = at == pc;
    m.disassembly.push_back(std::move(l));
    at += islong ? 4 : 2;
  }
}

void build_model(DbgViewModel &m) {
  const Chip8Machine &c = chip8;
  m.on = dbg.on;
  m.stopped = dbg.mode == DBG_STOPPED;
  m.regsline = dbg_regsline();
  std::copy(std::begin(c.chip_vreg), std::end(c.chip_vreg), m.v);
  m.pc = dbgexpr_pc();
  m.i = dbgexpr_i();
  m.dt = c.chip_delaytimer;
  m.st = c.chip_soundtimer;
  m.sp = c.chip_currentstack;
  m.stack = dbg_callstack();
  std::copy(std::begin(c.chip_keys), std::end(c.chip_keys), m.keys);
  build_disassembly(m);
  // Memory: the rows around I.
  m.memorystart = (m.i & ~0xFu) >= 16 ? (m.i & ~0xFu) - 16 : 0;
  m.memory.resize(MEMORY_BYTES);
  m.watched.assign(MEMORY_BYTES, 0);
  for (uint32_t k = 0; k < MEMORY_BYTES; k++) m.memory[k] = chip8_memread(dbgexpr_offset(m.memorystart + k));
  for (const DbgWatchpoint &w : dbg.watchpoints) {
    if (w.reg >= 0) continue;
    for (uint32_t k = 0; k < MEMORY_BYTES; k++)
      if (m.memorystart + k >= w.address && m.memorystart + k < w.address + w.length) m.watched[k] = 1;
  }
  // The bit planes.
  m.width = c.chip_screenwidth > 0 && c.chip_screenwidth <= 128 ? c.chip_screenwidth : 64;
  m.height = c.chip_screenheight > 0 && c.chip_screenheight <= 64 ? c.chip_screenheight : 32;
  m.xo = c.chip_switches.xo;
  const int rowbytes = (m.width + 7) / 8;
  m.plane1.assign(static_cast<size_t>(m.width * m.height), 0);
  m.plane2.assign(static_cast<size_t>(m.width * m.height), 0);
  for (int y = 0; y < m.height; y++)
    for (int x = 0; x < m.width; x++) {
      const int byte = y * rowbytes + x / 8;
      if (byte >= CHIP8_SCREENBYTES) continue;
      const int bit = 7 - (x & 7);
      m.plane1[static_cast<size_t>(y * m.width + x)] = (c.chip_screen[byte] >> bit) & 1;
      m.plane2[static_cast<size_t>(y * m.width + x)] = (c.chip_screen2[byte] >> bit) & 1;
    }
  for (std::string &l : answers("breakpoints"))
    (l.rfind("watchpoint", 0) == 0 ? m.watchpoints : m.breakpoints).push_back(std::move(l));
  m.trace = dbg_tracelines(24);
  m.profile = dbg_profilelines(16);
  m.log.assign(view.log.begin(), view.log.end());
  m.position = dbg.position;
  m.seq = dbg.seq;
}

void publish() {
  DbgViewModel m;
  if (dbg.on) build_model(m);
  m.log.assign(view.log.begin(), view.log.end());
  m.status = dbg.on ? "running" : "off";
  if (dbg.on && m.stopped) {
    m.status = dbg_stopline("");
    for (auto l = view.log.rbegin(); l != view.log.rend(); ++l)
      if (l->rfind("stopped at", 0) == 0) {
        m.status = *l;
        break;
      }
  }
  std::lock_guard<std::mutex> hold(view.lock);
  m.serial = view.model.serial + 1;
  view.model = std::move(m);
}

// One command of the window's.
void run_command(const std::string &command) {
  if (command == "pause") {
    if (dbg.mode != DBG_STOPPED) {
      dbg.mode = DBG_STOPPED;
      dbg.stopreason = "paused";
    }
    return;
  }
  if (command.rfind("toggle ", 0) == 0) {
    uint32_t address = 0;
    std::string why;
    if (!dbg_parseaddress(command.substr(7), &address, &why)) return;
    dbg_togglebreakpoint(address);
    print_line("> break " + command.substr(7));
    for (const DbgBreakpoint &b : dbg.breakpoints)
      if (b.address == address) {
        print_line(b.name.empty() ? "breakpoint " + std::to_string(b.id) + " at " + command.substr(7) : "");
        return;
      }
    print_line("deleted the breakpoint at " + command.substr(7));
    return;
  }
  print_line("> " + command);
  dbg_command(command);
}

bool is_move(const std::string &command) {
  return command == "continue" || command == "step" || command == "next" || command == "finish" ||
         command == "rstep" || command == "rnext" || command == "rcontinue";
}

// Runs the window's commands: moves only from standing still, as in script mode, one a frame
// (the frame carries it out; the ones after it wait for the next); a move asked for while the
// program runs is dropped, as its button is off then. Returns the commands left for later.
std::vector<std::string> run_commands(std::vector<std::string> commands) {
  for (size_t k = 0; k < commands.size(); k++) {
    const bool move = is_move(commands[k]);
    if (move && dbg.mode != DBG_STOPPED) continue;
    run_command(commands[k]);
    if (move) return std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(k + 1), commands.end());
  }
  return {};
}

}  // namespace

void dbgview_request(bool open, bool startstopped) {
  std::lock_guard<std::mutex> hold(view.lock);
  view.wanted = open;
  if (open && startstopped) view.startstopped = true;
}

void dbgview_post(const std::string &command) {
  std::lock_guard<std::mutex> hold(view.lock);
  if (view.commands.size() < 256) view.commands.push_back(command);
}

bool dbgview_take(uint64_t serial, DbgViewModel *out) {
  std::lock_guard<std::mutex> hold(view.lock);
  if (view.model.serial == serial) return false;
  *out = view.model;
  return true;
}

void dbgview_programloaded(const OctoProgram *symbols) {
  {
    // Buttons pressed for the last program (on the selection screen, say) are not this one's.
    std::lock_guard<std::mutex> hold(view.lock);
    view.commands.clear();
  }
  dbg_setsymbols(symbols);
  if (dbg.on) dbg_programloaded();
}

void dbgview_runframe(float framestep) {
  bool wanted = false, startstopped = false;
  std::vector<std::string> commands;
  {
    std::lock_guard<std::mutex> hold(view.lock);
    wanted = view.wanted;
    startstopped = view.startstopped;
    view.startstopped = false;
    commands.swap(view.commands);
  }
  if (wanted && !dbg.on) {
    dbg.print = print_line;
    dbg.nextcommand = nullptr;  // the window: standing still until a button
    dbg_start();
    if (!startstopped) {
      dbg.mode = DBG_RUN;
      dbg.stopreason.clear();
    }
  } else if (!wanted && dbg.on) {
    // Closed: the program runs on without the debugger; breakpoints stay for the next opening.
    dbg.on = false;
    dbg.mode = DBG_STOPPED;
    dbg.stopreason.clear();
  }
  if (dbg.on) {
    std::vector<std::string> later = run_commands(std::move(commands));
    if (!later.empty()) {
      std::lock_guard<std::mutex> hold(view.lock);
      later.insert(later.end(), view.commands.begin(), view.commands.end());
      view.commands.swap(later);
    }
    dbg_runframe(framestep);
    publish();
    view.published_on = true;
    return;
  }
  if (view.published_on) {
    publish();
    view.published_on = false;
  }
  Chip8Machine &m = chip8;
  do {
    chip8_runcpu(framestep);
    ++m.chip_currenttick;
  } while (chip8_frameticks(framestep) > static_cast<double>(m.chip_currenttick) && m.chip_exit == 0);
}

void dbgview_reset() {
  std::lock_guard<std::mutex> hold(view.lock);
  view.model = DbgViewModel{};
  view.commands.clear();
  view.wanted = view.startstopped = false;
  view.log.clear();
  view.published_on = false;
}
