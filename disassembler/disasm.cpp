// Disassembly into Octo source. Three passes over the image: the control flow is followed from
// 0x200 to find the instruction starts; a sweep from the first byte lays the image out as
// instructions where a start is found and single data bytes elsewhere (so instructions that
// overlap or straddle data still come out byte for byte); then the targets of the laid-out
// instructions that fall on an item boundary get labels and the text is written. Whatever
// Octo cannot express as a statement (0NNN, 5XY1, an unused FX.., a skip with nothing after
// it) is written as data, so the source always assembles back to the same bytes.
#include "disassembler/disasm.h"

#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr uint32_t kBase = 0x200;          // where the image is loaded
constexpr size_t kMaxImage = 0x10000 - kBase;  // the most an Octo source can describe

enum class Kind : uint8_t {
  none,   // no Octo statement: data
  plain,  // falls through
  skip,   // falls through or skips the next instruction
  jump,   // goes to its target only
  call,   // goes to its target and comes back
  jump0,  // goes somewhere computed: the path ends
  end,    // return, exit
  iload,  // i := NNN / i := long NNNN
};

struct Insn {
  Kind kind = Kind::none;
  uint32_t size = 0;    // bytes: 2, or 4 for i := long
  uint32_t target = 0;  // address for jump, call, jump0 and i :=
};

std::string hex(uint32_t value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

std::string reg(uint32_t x) {
  static const char digits[] = "0123456789abcdef";
  return std::string("v") + digits[x & 15];
}

std::string addr(uint32_t a) { return hex(a, a > 0xFFF ? 4 : 3); }

Insn decode(uint16_t op) {
  const uint32_t nnn = op & 0xFFF, n = op & 15, x = (op >> 8) & 15;
  switch (op >> 12) {
    case 0x0:
      if (op == 0x00EE || op == 0x00FD) return {Kind::end, 2, 0};
      if ((op & 0xFFF0) == 0x00C0 || (op & 0xFFF0) == 0x00D0 || op == 0x00E0 ||
          (op >= 0x00FB && op <= 0x00FF))
        return {Kind::plain, 2, 0};
      return {};
    case 0x1: return {Kind::jump, 2, nnn};
    case 0x2: return {Kind::call, 2, nnn};
    case 0x3:
    case 0x4: return {Kind::skip, 2, 0};
    case 0x5:
      if (n == 0) return {Kind::skip, 2, 0};
      if (n == 2 || n == 3) return {Kind::plain, 2, 0};
      return {};
    case 0x6:
    case 0x7:
    case 0xC:
    case 0xD: return {Kind::plain, 2, 0};
    case 0x8:
      if (n <= 7 || n == 0xE) return {Kind::plain, 2, 0};
      return {};
    case 0x9: return n == 0 ? Insn{Kind::skip, 2, 0} : Insn{};
    case 0xA: return {Kind::iload, 2, nnn};
    case 0xB: return {Kind::jump0, 2, nnn};
    case 0xE: return (op & 0xFF) == 0x9E || (op & 0xFF) == 0xA1 ? Insn{Kind::skip, 2, 0} : Insn{};
    default: break;  // 0xF
  }
  if (op == 0xF000) return {Kind::iload, 4, 0};
  if ((op & 0xFF) == 0x01) return x <= 3 ? Insn{Kind::plain, 2, 0} : Insn{};
  if (op == 0xF002) return {Kind::plain, 2, 0};
  switch (op & 0xFF) {
    case 0x07: case 0x0A: case 0x15: case 0x18: case 0x1E: case 0x29: case 0x30:
    case 0x33: case 0x3A: case 0x55: case 0x65: case 0x75: case 0x85:
      return {Kind::plain, 2, 0};
    default: return {};
  }
}

// The instruction at offset `off` of the image, none when it does not fit.
Insn decode_at(std::span<const uint8_t> p, size_t off) {
  if (off + 2 > p.size()) return {};
  Insn in = decode(static_cast<uint16_t>(p[off] << 8 | p[off + 1]));
  if (in.kind == Kind::iload && in.size == 4) {
    if (off + 4 > p.size()) return {};
    in.target = static_cast<uint32_t>(p[off + 2] << 8 | p[off + 3]);
  }
  return in;
}

// Offsets where the control flow from 0x200 starts an instruction.
std::vector<uint8_t> trace(std::span<const uint8_t> p) {
  std::vector<uint8_t> reached(p.size(), 0);
  std::vector<size_t> work;
  work.push_back(0);
  auto push_addr = [&](uint32_t a) {
    if (a >= kBase && a - kBase < p.size()) work.push_back(a - kBase);
  };
  while (!work.empty()) {
    const size_t off = work.back();
    work.pop_back();
    if (off >= p.size() || reached[off]) continue;
    const Insn in = decode_at(p, off);
    if (in.kind == Kind::none) continue;
    reached[off] = 1;
    switch (in.kind) {
      case Kind::jump: push_addr(in.target); break;
      case Kind::call:
        push_addr(in.target);
        work.push_back(off + 2);
        break;
      case Kind::skip: {
        // A skip passes a whole `i := long` (four bytes).
        const size_t next = off + 2;
        const bool wide = next + 1 < p.size() && p[next] == 0xF0 && p[next + 1] == 0x00;
        work.push_back(next);
        work.push_back(next + (wide ? 4 : 2));
        break;
      }
      case Kind::jump0:
      case Kind::end: break;
      default: work.push_back(off + in.size); break;
    }
  }
  return reached;
}

struct Item {
  size_t off;
  Insn insn;  // kind none: one data byte
};

}  // namespace

std::string octo_statement(uint16_t op, uint16_t next, const std::string &target) {
  const uint32_t nnn = op & 0xFFF, nn = op & 0xFF, n = op & 15;
  const uint32_t x = (op >> 8) & 15, y = (op >> 4) & 15;
  const std::string vx = reg(x), vy = reg(y);
  auto to = [&](uint32_t a) { return target.empty() ? addr(a) : target; };
  if (decode(op).kind == Kind::none) return {};
  switch (op >> 12) {
    case 0x0:
      switch (op) {
        case 0x00E0: return "clear";
        case 0x00EE: return "return";
        case 0x00FB: return "scroll-right";
        case 0x00FC: return "scroll-left";
        case 0x00FD: return "exit";
        case 0x00FE: return "lores";
        case 0x00FF: return "hires";
        default: break;
      }
      return ((op & 0xF0) == 0xC0 ? "scroll-down " : "scroll-up ") + std::to_string(n);
    case 0x1: return "jump " + to(nnn);
    case 0x2: return target.empty() ? ":call " + addr(nnn) : target;
    // Octo's `if C then S` skips S when C is false, so the skip's own test is the opposite.
    case 0x3: return "if " + vx + " != " + hex(nn, 2) + " then";
    case 0x4: return "if " + vx + " == " + hex(nn, 2) + " then";
    case 0x5:
      if (n == 0) return "if " + vx + " != " + vy + " then";
      return (n == 2 ? "save " : "load ") + vx + " - " + vy;
    case 0x6: return vx + " := " + hex(nn, 2);
    case 0x7: return vx + " += " + hex(nn, 2);
    case 0x8: {
      static const char *const ops[16] = {":=", "|=", "&=", "^=", "+=", "-=", ">>=", "=-",
                                          "",   "",   "",   "",   "",   "",   "<<=", ""};
      return vx + " " + ops[n] + " " + vy;
    }
    case 0x9: return "if " + vx + " == " + vy + " then";
    case 0xA: return "i := " + to(nnn);
    case 0xB: return "jump0 " + to(nnn);
    case 0xC: return vx + " := random " + hex(nn, 2);
    case 0xD: return "sprite " + vx + " " + vy + " " + std::to_string(n);
    case 0xE: return "if " + vx + (nn == 0x9E ? " -key then" : " key then");
    default: break;
  }
  if (op == 0xF000) return "i := long " + (target.empty() ? hex(next, 4) : target);
  if (op == 0xF002) return "audio";
  switch (nn) {
    case 0x01: return "plane " + std::to_string(x);
    case 0x07: return vx + " := delay";
    case 0x0A: return vx + " := key";
    case 0x15: return "delay := " + vx;
    case 0x18: return "buzzer := " + vx;
    case 0x1E: return "i += " + vx;
    case 0x29: return "i := hex " + vx;
    case 0x30: return "i := bighex " + vx;
    case 0x33: return "bcd " + vx;
    case 0x3A: return "pitch := " + vx;
    case 0x55: return "save " + vx;
    case 0x65: return "load " + vx;
    case 0x75: return "saveflags " + vx;
    case 0x85: return "loadflags " + vx;
    default: return {};
  }
}

std::string octo_disassemble(std::span<const uint8_t> p) {
  const std::vector<uint8_t> reached = trace(p);

  // Lay the image out: an instruction wherever the flow starts one, otherwise a data byte.
  std::vector<Item> items;
  std::vector<uint8_t> boundary(p.size() + 1, 0);
  boundary[p.size()] = 1;
  for (size_t off = 0; off < p.size();) {
    boundary[off] = 1;
    Item item{off, {}};
    if (reached[off]) item.insn = decode_at(p, off);
    items.push_back(item);
    off += item.insn.kind == Kind::none ? 1 : item.insn.size;
  }

  // Labels: the targets of the laid-out instructions that start an item (or end the image).
  // A call target is a subroutine; a jump target code; what `i :=` points at is data.
  std::map<uint32_t, int> targets;  // address -> 3 call, 2 jump, 1 data
  auto want = [&](uint32_t a, int rank) {
    if (a < kBase || a - kBase > p.size() || !boundary[a - kBase]) return;
    int &r = targets[a];
    if (rank > r) r = rank;
  };
  for (const Item &it : items) {
    switch (it.insn.kind) {
      case Kind::call: want(it.insn.target, 3); break;
      case Kind::jump:
      case Kind::jump0: want(it.insn.target, 2); break;
      case Kind::iload: want(it.insn.target, 1); break;
      default: break;
    }
  }
  std::map<uint32_t, std::string> names;
  for (const auto &[a, rank] : targets) {
    static const char *const prefix[4] = {"", "data-", "label-", "sub-"};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", a);
    names[a] = a == kBase ? "main" : prefix[rank] + std::string(buf);
  }
  auto name_of = [&](uint32_t a) -> std::string {
    const auto f = names.find(a);
    return f == names.end() ? std::string() : f->second;
  };

  // A skip needs a statement right after it on the same line: one followed by data, a label or
  // nothing (or by such a skip) is written as its two bytes.
  std::vector<uint8_t> skip_ok(items.size(), 1);
  for (size_t k = items.size(); k-- > 0;) {
    if (items[k].insn.kind != Kind::skip) continue;
    const bool fine = k + 1 < items.size() && items[k + 1].insn.kind != Kind::none &&
                      !names.count(kBase + static_cast<uint32_t>(items[k + 1].off)) &&
                      skip_ok[k + 1];
    skip_ok[k] = fine;
  }

  std::string out;
  out.reserve(p.size() * 8 + 128);
  out += "# Disassembled by tellarix: " + std::to_string(p.size()) + " bytes from 0x200.\n";
  if (p.size() > kMaxImage)
    out += "# The image runs past 0xFFFF: Octo addresses no more than 64 KiB, so this source does not assemble.\n";
  out += ": main\n";
  size_t data_on_line = 0;
  bool pending_then = false;  // the previous statement was a skip still waiting for its line's end
  auto end_data_line = [&]() {
    if (data_on_line) out += '\n';
    data_on_line = 0;
  };
  for (size_t k = 0; k < items.size(); k++) {
    const Item &it = items[k];
    const uint32_t a = kBase + static_cast<uint32_t>(it.off);
    if (a != kBase && names.count(a)) {
      end_data_line();
      out += ": " + names[a] + '\n';
    }
    if (it.insn.kind == Kind::none) {
      out += data_on_line == 0 ? "\t" : " ";
      out += hex(p[it.off], 2);
      if (++data_on_line == 8) end_data_line();
      continue;
    }
    end_data_line();
    const uint16_t op = static_cast<uint16_t>(p[it.off] << 8 | p[it.off + 1]);
    const uint16_t next =
        it.insn.size == 4 ? static_cast<uint16_t>(p[it.off + 2] << 8 | p[it.off + 3]) : 0;
    const std::string text = octo_statement(op, next, name_of(it.insn.target));
    if (!skip_ok[k]) {
      out += "\t" + hex(p[it.off], 2) + " " + hex(p[it.off + 1], 2) + "  # " + text + "\n";
      continue;
    }
    out += pending_then ? " " : "\t";
    out += text;
    pending_then = it.insn.kind == Kind::skip;
    if (!pending_then) out += '\n';
  }
  end_data_line();
  const uint32_t end = kBase + static_cast<uint32_t>(p.size());
  if (end != kBase && names.count(end)) out += ": " + names[end] + '\n';
  return out;
}
