// The session's commands, as a script, standard input or the window gives them: each command
// answers in lines of a fixed form (one line per answer; `trace N` and `profile` one per entry),
// and a command that cannot be understood answers with one "error: ..." line and changes nothing.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "fileout/fileout.h"
#include "debugger/debugger.h"
#include "machine/chip8.h"

namespace {

// Sends one answer line to the session's printer; when dbg.print is unset the line is dropped, and
// the command still takes effect.
void say(const std::string &line) {
  if (dbg.print) dbg.print(line);
}

// Every failing command ends here. The reason is cut to 200 characters and unprintable bytes
// become '?', so echoed user text stays on one readable line. Returning 0 lets handlers write
// `return error(...)` and give the same answer as a command that starts no run.
int error(const std::string &why) {
  std::string shown = why.substr(0, 200);
  for (char &c : shown)
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  say("error: " + shown);
  return 0;
}

// Pads to at least three hex digits and never truncates: 5 gives "0x005", 0x2a4 gives "0x2a4",
// 0x12345 gives "0x12345".
std::string hex(uint32_t address) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%03x", address);
  return b;
}

// Splits on any run of whitespace and drops empty pieces, so a blank or all-space line gives an
// empty vector.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    const size_t start = k;
    while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    if (k > start) out.emplace_back(line.substr(start, k - start));
  }
  return out;
}

// The text after the first n words.
std::string_view rest_after(std::string_view line, int n) {
  // Skips n words the same way words() finds them, then trims both ends and keeps the inner
  // spacing. For example, "break 0x300 log hit  v0" with n = 3 gives "hit  v0".
  size_t k = 0;
  for (int w = 0; w < n; w++) {
    while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
  }
  while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
  size_t end = line.size();
  while (end > k && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  return line.substr(k, end - k);
}

// Accepts plain decimal digits only, with no sign, prefix or spaces. The 12-digit limit keeps the
// value at or below 999,999,999,999, so the loop cannot overflow. "0" is accepted, and callers
// reject it where it is not allowed.
bool parse_count(const std::string &text, uint64_t *value) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

// Matches register names without regard to case: "VA" gives 10, "i" gives 16, "delay" gives 17,
// "sound" gives 18, and anything else gives -1.
int reg_number(const std::string &word) {
  std::string w = word;
  for (char &c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (w.size() == 2 && w[0] == 'v' && std::isxdigit(static_cast<unsigned char>(w[1])))
    return std::isdigit(static_cast<unsigned char>(w[1])) ? w[1] - '0' : w[1] - 'a' + 10;
  if (w == "i") return 16;
  if (w == "dt" || w == "delay") return 17;
  if (w == "st" || w == "sound") return 18;
  return -1;
}

// After the address, the options may come in any order. "log" takes the raw rest of the line, so
// it has to come last: any words after it become part of the text.
int cmd_break(std::string_view line, const std::vector<std::string> &w) {
  if (w.size() < 2) return error("break needs an address or a label");
  uint32_t address = 0;
  std::string why;
  if (!dbg_parseaddress(w[1], &address, &why)) return error(why);
  std::string condition, log;
  uint64_t count = 0;
  for (size_t k = 2; k < w.size(); k++) {
    if (w[k] == "log") {
      log = std::string(rest_after(line, static_cast<int>(k) + 1));
      if (log.empty()) return error("log needs a text");
      break;
    }
    if (w[k] == "count") {
      // A count must fit the uint32_t it is cast to. Zero is refused because a zero count is what
      // the listing treats as having no count.
      if (k + 1 >= w.size() || !parse_count(w[k + 1], &count) || count == 0 || count > 0xFFFFFFFF)
        return error("count needs a number from 1");
      ++k;
      continue;
    }
    if (w[k] == "if") {
      // The condition is every word up to the next "count" or "log", joined by single spaces, so
      // the spacing inside it is not kept.
      size_t e = k + 1;
      while (e < w.size() && w[e] != "count" && w[e] != "log") {
        if (!condition.empty()) condition += ' ';
        condition += w[e];
        ++e;
      }
      if (condition.empty()) return error("if needs a condition");
      // Sets k to the word before the stopping word, so that the loop's ++k lands on that "count"
      // or "log".
      k = e - 1;
      continue;
    }
    return error("unexpected '" + w[k] + "' (break ADDRESS [if EXPR] [count N] [log TEXT])");
  }
  // dbg_addbreakpoint signals failure with id 0 and puts its reason in why.
  const int id = dbg_addbreakpoint(address, condition, static_cast<uint32_t>(count), log, &why);
  if (id == 0) return error(why);
  std::string answer = "breakpoint " + std::to_string(id) + " at " + hex(address);
  const std::string label = dbg_symbolize(address);
  if (!label.empty()) answer += " " + label;
  say(answer);
  return 0;
}

// The kind word is optional and defaults to write. A register watch takes neither a kind nor a
// length.
int cmd_watch(const std::vector<std::string> &w) {
  size_t k = 1;
  uint8_t kind = DBG_WRITE;
  if (k < w.size() && (w[k] == "read" || w[k] == "write" || w[k] == "access")) {
    kind = w[k] == "read" ? DBG_READ : w[k] == "write" ? DBG_WRITE : DBG_ACCESS;
    ++k;
  }
  if (k >= w.size()) return error("watch needs an address, a label or a register");
  std::string why;
  const int reg = reg_number(w[k]);
  // A label named like a register is a label.
  uint32_t ignored = 0;
  // The name is treated as a register only when no label has that name, as the comment above says.
  if (reg >= 0 && !dbg_labellookup(w[k], &ignored)) {
    // Only the form "watch V3" reaches this test. "watch read v3" fails because k is 2, and "watch
    // v3 2" fails because it has three words.
    if (k != 1 || w.size() > 2) return error("a register watch takes no kind or length");
    const int id = dbg_addregwatch(reg, &why);
    if (id == 0) return error(why);
    say("watchpoint " + std::to_string(id) + " " + w[k]);
    return 0;
  }
  uint32_t address = 0;
  if (!dbg_parseaddress(w[k], &address, &why)) return error(why);
  uint64_t length = 1;
  // At most one word may follow the address, and it must be a decimal length.
  if (k + 1 < w.size() && (!parse_count(w[k + 1], &length) || k + 2 < w.size()))
    return error("watch [read|write|access] ADDRESS [LENGTH]");
  // The length passed on is capped at 1 << 20 bytes. The answer below prints the length as it was
  // typed.
  const int id = dbg_addwatch(address, static_cast<uint32_t>(std::min<uint64_t>(length, 1u << 20)), kind, &why);
  if (id == 0) return error(why);
  static const char *const kinds[] = {"", "read", "write", "access"};
  say("watchpoint " + std::to_string(id) + " " + kinds[kind] + " " + hex(address) + " " + std::to_string(length));
  return 0;
}

// Compiles the text with label lookup, then evaluates it. The answer echoes the text, for example
// "v0+1 = 5 (0x05)", and -1 shows as "= -1 (0xffffffffffffffff)".
int cmd_print(std::string_view expr) {
  if (expr.empty()) return error("print needs an expression");
  DbgExpr e;
  std::string why;
  int64_t v = 0;
  if (!dbgexpr_compile(expr, dbg_labellookup, &e, &why) || !dbgexpr_eval(e, &v, &why)) return error(why);
  char b[64];
  std::snprintf(b, sizeof b, " = %" PRId64 " (0x%02" PRIx64 ")", v, static_cast<uint64_t>(v));
  say(std::string(expr) + b);
  return 0;
}

// Starts a forward run in the given mode.
int run(DbgMode mode, uint64_t remaining = 0, uint32_t target = 0, int32_t depth = 0) {
  // Once the program has ended, no forward run can start. Returning 1 sets starting commands apart
  // from error()'s 0.
  if (chip8.chip_exit) return error("the program has ended");
  dbg.mode = mode;
  dbg.remaining = remaining;
  dbg.target = target;
  dbg.depth = depth;
  return 1;
}

}  // namespace

std::string dbg_regsline() {
  const Chip8Machine &m = chip8;
  char b[64];
  std::string line = "pc=" + hex(dbgexpr_pc()) + " i=" + hex(dbgexpr_i());
  for (int r = 0; r < 16; r++) {
    std::snprintf(b, sizeof b, " v%x=0x%02x", r, m.chip_vreg[r]);
    line += b;
  }
  std::snprintf(b, sizeof b, " dt=%d st=%d sp=%d", m.chip_delaytimer, m.chip_soundtimer, m.chip_currentstack / 2);
  return line + b;
}

// Reads each byte through dbgexpr_peek, wrapping the address at 24 bits. A count of 0 gives only
// the "0x300:" head.
std::string dbg_memline(uint32_t address, uint32_t count) {
  std::string line = hex(address) + ":";
  char b[8];
  for (uint32_t k = 0; k < count; k++) {
    std::snprintf(b, sizeof b, " %02x", dbgexpr_peek((address + k) & 0xFFFFFF));
    line += b;
  }
  return line;
}

namespace {

// Lists only the fields whose bit is set in e.changed: bits 0 to 15 are V0 to VF, then 16 is I, 17
// dt, 18 st and 19 sp. An example is "trace 42 0x204 6a05 va=0x05".
std::string trace_line(const DbgTraceEntry &e) {
  char b[64];
  std::snprintf(b, sizeof b, "trace %" PRIu64 " %s %04x", e.seq, hex(dbgexpr_address(e.pc)).c_str(), e.opcode);
  std::string line = b;
  for (int r = 0; r < 16; r++)
    if (e.changed & (1u << r)) {
      std::snprintf(b, sizeof b, " v%x=0x%02x", r, e.v[r]);
      line += b;
    }
  if (e.changed & (1u << 16)) line += " i=" + hex(dbgexpr_address(static_cast<uint32_t>(e.i)));
  if (e.changed & (1u << 17)) line += " dt=" + std::to_string(e.dt);
  if (e.changed & (1u << 18)) line += " st=" + std::to_string(e.st);
  if (e.changed & (1u << 19)) line += " sp=" + std::to_string(e.sp / 2);
  return line;
}

}  // namespace

// dbg.trace is a ring, and tracecount counts every entry ever recorded, so the newest n entries
// sit at slots tracecount-n to tracecount-1, modulo the ring size. With a ring of 8, tracecount 11
// and count 3, the slots read are 0, 1 and 2, in order oldest first.
std::vector<std::string> dbg_tracelines(size_t count) {
  std::vector<std::string> out;
  const uint64_t held = std::min<uint64_t>(dbg.tracecount, DBG_TRACESIZE);
  const uint64_t n = std::min<uint64_t>(held, count);
  for (uint64_t k = dbg.tracecount - n; k < dbg.tracecount; k++) out.push_back(trace_line(dbg.trace[k % DBG_TRACESIZE]));
  return out;
}

bool dbg_exporttrace(const std::string &path, size_t count, std::string *why) {
  // Through the one file writer: a FIFO without a reader or a device is never waited on or
  // replaced, and a stopped run leaves the old file whole.
  std::string text;
  for (const std::string &line : dbg_tracelines(count)) text += line + "\n";
  std::string reason;
  // fileout_write answers 1 on success. On failure its reason is handed back only when the caller
  // asked for one.
  if (fileout_write(path, text.data(), text.size(), &reason) == 1) return true;
  if (why) *why = reason;
  return false;
}

// Gives the count hottest instructions first. When labels exist, it then adds one line per label
// with the hits summed over every hot instruction, not just the first count; those label lines are
// not limited by count.
std::vector<std::string> dbg_profilelines(size_t count) {
  std::vector<std::string> out;
  std::vector<std::pair<uint32_t, uint32_t>> hot;  // count, offset
  for (uint32_t k = 0; k < dbg.profile.size(); k++)
    if (dbg.profile[k]) hot.emplace_back(dbg.profile[k], k);
  // The sort is stable and hot was filled in offset order, so equal counts keep the lower offset
  // first.
  std::stable_sort(hot.begin(), hot.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::pair<uint64_t, std::string>> bylabel;
  for (const auto &[n, offset] : hot) {
    const uint32_t address = dbgexpr_address(offset);
    if (out.size() < count) {
      std::string line = "profile " + hex(address) + " " + std::to_string(n);
      const std::string label = dbg_symbolize(address);
      if (!label.empty()) line += " " + label;
      out.push_back(line);
    }
    if (dbg.labels.empty()) continue;
    std::string label = dbg_symbolize(address);
    // Only the label name is kept: "loop+4" and "loop" both add to "loop".
    label = label.substr(0, label.find('+'));
    if (label.empty()) label = "(before any label)";
    // Searches linearly, so the time grows with the number of distinct labels times the number of
    // hot instructions.
    auto it = std::find_if(bylabel.begin(), bylabel.end(), [&](const auto &p) { return p.second == label; });
    if (it == bylabel.end()) bylabel.emplace_back(n, label);
    else it->first += n;
  }
  std::stable_sort(bylabel.begin(), bylabel.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  for (const auto &[n, label] : bylabel) out.push_back("profile label " + label + " " + std::to_string(n));
  return out;
}

// Answers 1 only through run(), which starts execution. dbg_reverse passes on its own answer. The
// other shown paths, errors included, give 0.
int dbg_command(std::string_view line) {
  const std::vector<std::string> w = words(line);
  // words() never yields an empty word, so w[0][0] is safe here. A line whose first word starts
  // with '#' is a comment.
  if (w.empty() || w[0][0] == '#') return 0;
  const std::string &c = w[0];
  const Chip8Machine &m = chip8;
  uint64_t count = 1;
  if (c == "break" || c == "b") return cmd_break(line, w);
  if (c == "watch") return cmd_watch(w);
  if (c == "delete") {
    if (w.size() == 1) {
      dbg.breakpoints.clear();
      dbg.watchpoints.clear();
      dbg_delete(0);
      say("deleted all");
      return 0;
    }
    uint64_t id = 0;
    // One id is required, and dbg_delete has to recognize it. A failing id is echoed, and a
    // missing one prints nothing after "watchpoint ".
    if (w.size() != 2 || !parse_count(w[1], &id) || !dbg_delete(static_cast<int>(id))) return error("no breakpoint or watchpoint " + (w.size() > 1 ? w[1] : ""));
    say("deleted " + w[1]);
    return 0;
  }
  if (c == "step" || c == "s" || c == "stepi" || c == "si" || c == "rstep") {
    // "step 0" and "step x" are refused, so every step command moves at least one instruction.
    if (w.size() > 2 || (w.size() == 2 && (!parse_count(w[1], &count) || count == 0))) return error(c + " [COUNT]");
    if (c == "rstep") return dbg_reverse("rstep", count);
    return run(DBG_STEP, count);
  }
  if (c == "next" || c == "n" || c == "nexti" || c == "ni") {
    if (w.size() > 1) return error("next takes nothing");
    const uint32_t pc = static_cast<uint32_t>(m.chip_programcounter) & CHIP8_MEMORYMASK;
    // Reads the two-byte opcode at pc. A 2NNN call is run through whole, stopping at the next
    // instruction at the current stack depth. Any other opcode is a single step.
    const uint32_t op = (static_cast<uint32_t>(chip8_memread(pc)) << 8) | chip8_memread(pc + 1);
    if ((op >> 12) == 0x2) return run(DBG_NEXT, 0, (pc + 2) & CHIP8_MEMORYMASK, m.chip_currentstack);
    return run(DBG_STEP, 1);
  }
  if (c == "finish") {
    if (w.size() > 1) return error("finish takes nothing");
    // A finish needs a frame to return from.
    if (m.chip_currentstack <= 0) return error("not in a subroutine");
    return run(DBG_FINISH, 0, 0, m.chip_currentstack);
  }
  if (c == "continue" || c == "c" || c == "cont") {
    if (w.size() > 1) return error("continue takes nothing");
    return run(DBG_RUN);
  }
  if (c == "until" || c == "advance" || c == "runto") {
    if (w.size() != 2) return error(c + " ADDRESS");
    uint32_t address = 0;
    std::string why;
    if (!dbg_parseaddress(w[1], &address, &why)) return error(why);
    // Like the pc, the target is kept as a memory offset, so "until 0x300" stores 0x100.
    return run(DBG_UNTIL, 0, dbgexpr_offset(address));
  }
  if (c == "rnext" || c == "rcontinue") {
    if (w.size() > 1) return error(c + " takes nothing");
    return dbg_reverse(c, 1);
  }
  if (c == "print" || c == "p") return cmd_print(rest_after(line, 1));
  if (c == "x") {
    if (w.size() < 2 || w.size() > 3) return error("x ADDRESS [COUNT]");
    uint32_t address = 0;
    std::string why;
    if (!dbg_parseaddress(w[1], &address, &why)) return error(why);
    // The count is limited to 1 to 4096 to bound the answer line to 4096 bytes.
    if (w.size() == 3 && (!parse_count(w[2], &count) || count == 0 || count > 4096)) return error("count must be 1 to 4096");
    say(dbg_memline(address, static_cast<uint32_t>(count)));
    return 0;
  }
  if (c == "regs" || c == "registers") {
    say(dbg_regsline());
    return 0;
  }
  if (c == "stack") {
    std::string line = "stack";
    const std::vector<uint32_t> calls = dbg_callstack();
    if (calls.empty()) line += " empty";
    for (uint32_t a : calls) line += " " + hex(a);
    say(line);
    return 0;
  }
  if (c == "trace") {
    // An export without a count writes the whole ring.
    if (w.size() >= 3 && w[1] == "export") {
      count = DBG_TRACESIZE;
      if (w.size() > 4 || (w.size() == 4 && !parse_count(w[3], &count))) return error("trace export FILE [COUNT]");
      std::string why;
      if (!dbg_exporttrace(w[2], count, &why)) return error("cannot write '" + w[2] + "': " + why);
      // Reports the same number of lines dbg_tracelines produced: the least of the requested
      // count, the entries ever recorded and the ring size.
      say("trace written " + std::to_string(std::min<uint64_t>({count, dbg.tracecount, DBG_TRACESIZE})) + " " + w[2]);
      return 0;
    }
    // Without a count, trace and profile show 10 entries.
    count = 10;
    if (w.size() > 2 || (w.size() == 2 && !parse_count(w[1], &count))) return error("trace [COUNT] or trace export FILE [COUNT]");
    for (const std::string &l : dbg_tracelines(count)) say(l);
    return 0;
  }
  if (c == "profile") {
    count = 10;
    if (w.size() > 2 || (w.size() == 2 && !parse_count(w[1], &count))) return error("profile [COUNT]");
    for (const std::string &l : dbg_profilelines(count)) say(l);
    return 0;
  }
  if (c == "breakpoints" || c == "watchpoints" || c == "info") {
    for (const DbgBreakpoint &b : dbg.breakpoints) {
      std::string l = "breakpoint " + std::to_string(b.id) + " at " + hex(b.address);
      const std::string label = dbg_symbolize(b.address);
      if (!label.empty()) l += " " + label;
      if (b.hascondition) l += " if " + b.condition.text;
      if (b.count) l += " count " + std::to_string(b.count);
      if (!b.log.empty()) l += " log " + b.log;
      say(l + " hits " + std::to_string(b.hits));
    }
    static const char *const kinds[] = {"", "read", "write", "access"};
    for (const DbgWatchpoint &wp : dbg.watchpoints) {
      if (wp.reg >= 0) say("watchpoint " + std::to_string(wp.id) + " register " + std::to_string(wp.reg));
      else say("watchpoint " + std::to_string(wp.id) + " " + kinds[wp.kind] + " " + hex(wp.address) + " " + std::to_string(wp.length));
    }
    return 0;
  }
  if (c == "monitors") {
    for (const Debugger::Monitor &mo : dbg.monitors) {
      if (mo.isregister) {
        std::string l = "monitor " + mo.name + " v" + std::to_string(mo.address) + ":";
        char b[8];
        // A register monitor prints from its register through VF and ignores its length. Starting
        // at 12 prints V12 to V15.
        for (uint32_t r = mo.address; r < 16; r++) std::snprintf(b, sizeof b, " %02x", m.chip_vreg[r]), l += b;
        say(l);
      } else {
        // A memory monitor shows 1 byte when its length is zero or negative, and at most 4096.
        const uint32_t n = mo.length > 0 ? static_cast<uint32_t>(std::min(mo.length, 4096)) : 1;
        say("monitor " + mo.name + " " + dbg_memline(mo.address, n));
      }
    }
    return 0;
  }
  if (c == "history") {
    if (w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
      // Dropping the records while standing in the past would lose the way back to the present.
      if (w[1] == "off" && !dbg.redo.empty()) return error("step forwards to the present first");
      dbg.history = w[1] == "on";
      if (!dbg.history) {
        dbg.undo.clear();
        dbg.redo.clear();
        dbg.historybytes = 0;
        // The fresh state keeps only the three reach settings, so every snapshot and its byte
        // count are dropped.
        DbgReach fresh;
        fresh.interval = dbg.reach.interval;
        fresh.frameinterval = dbg.reach.frameinterval;
        fresh.maxsnapshots = dbg.reach.maxsnapshots;
        dbg.reach = std::move(fresh);
      }
    } else if (w.size() == 3 && (w[1] == "ring" || w[1] == "snapshots")) {
      // How far the ring reaches and how often the snapshots behind it are taken (instructions):
      // set before the session runs, as the history starts anew.
      uint64_t n = 0;
      // ring is limited to DBG_HISTORYRECORDS records, and snapshots to 2^32 instructions.
      const uint64_t most = w[1] == "ring" ? DBG_HISTORYRECORDS : uint64_t(1) << 32;
      if (!parse_count(w[2], &n) || n == 0 || n > most)
        return error("history " + w[1] + " N (1 to " + std::to_string(most) + ")");
      if (!dbg.redo.empty()) return error("step forwards to the present first");
      if (w[1] == "ring") {
        // A new ring replaces the old one, so the recorded steps are lost.
        dbg.undo = DbgRing{};
        dbg.undo.capacity = static_cast<size_t>(n);
        dbg.historybytes = 0;
      } else {
        dbg.reach.interval = n;
      }
    } else if (w.size() != 1) {
      return error("history [on|off|ring N|snapshots N]");
    }
    // Each accepted history form, including a bare "history", ends with this status line.
    say("history " + std::string(dbg.history ? "on " : "off ") + std::to_string(dbg.undo.size()) + " records " +
        std::to_string(dbg.historybytes) + " bytes, " + std::to_string(dbg.reach.snapshots.size()) + " snapshots " +
        std::to_string(dbg.reach.bytes) + " bytes");
    return 0;
  }
  if (c == "quit" || c == "q" || c == "exit") {
    // Marks the machine as ended and stops the debugger, so any later run() refuses.
    chip8.chip_exit = 1;
    dbg.mode = DBG_STOPPED;
    return 0;
  }
  // The unknown word is cut to 40 characters before error() applies its own cleaning.
  return error("unknown command '" + c.substr(0, 40) + "'");
}
