// The debugger's core: the frame's instructions one at a time through the plain step, with the
// checks around each (breakpoints by a lookup table, write watchpoints by comparing the watched
// bytes, read watchpoints by decoding what the instruction at pc reads from I, register
// watchpoints by comparing the value), the stepping goals, the undo records that make every
// earlier state come back exactly, the trace ring and the profile.
#include "debugger/debugger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/octo.h"
#include "machine/chip8core.h"
#include "machine/chip8.h"
#include "machine/chip8xo.h"

Debugger dbg;

namespace {

// Parts an undo record may hold besides its core.
constexpr uint8_t PART_SCREENS = 1;   // chip_screen, chip_tempscreen, chip_screen2
constexpr uint8_t PART_TELLARIX = 2;  // the tellarix picture and palette
constexpr uint8_t PART_REGIONS = 4;   // the display, XO-CHIP and tellarix settings, the profile,
                                      // the settings and the picture's size

// Spans of the machine record between its large arrays. The core is what every instruction may
// change (registers, timers, the stack pointer; the tick count, speed and exit request at the end
// of the record); the regions what only calls, returns, instructions of classes 0, E and F and
// the frame's key scan change (the return stack, flag registers, keys, modes and settings).
struct Span {
  uint8_t *at;
  size_t size;
};
struct Layout {
  std::vector<Span> core, regions;
  size_t coresize = 0, regionsize = 0;
};

Span span(void *from, void *to) {
  return Span{static_cast<uint8_t *>(from), static_cast<size_t>(static_cast<uint8_t *>(to) - static_cast<uint8_t *>(from))};
}

Layout make_layout() {
  Chip8Machine &m = chip8;
  Layout l;
  l.core.push_back(span(&m.chip_vreg, &m.chip_stack));
  l.core.push_back(span(&m.chip_currentstack, &m.chip_flagregs));
  l.core.push_back(span(&m.chip_randomcount, &m.chip_keys));
  l.core.push_back(span(&m.chip_ticksperframe, &m.chip8bitmap));
  l.regions.push_back(span(&m.chip_stack, &m.chip_currentstack));
  l.regions.push_back(span(&m.chip_flagregs, &m.chip_randomcount));
  l.regions.push_back(span(&m.chip_keys, &m.chip_screen));
  l.regions.push_back(span(&m.chip_screenwidth, &m.chip_screen2));
  l.regions.push_back(span(&m.chip_planes, &m.tellarixbuffer));
  l.regions.push_back(span(&m.tellarix_sprw, &m.chip_ticksperframe));
  l.regions.push_back(Span{reinterpret_cast<uint8_t *>(&chip8settings), sizeof chip8settings});
  l.regions.push_back(span(&m.chip8bitmap.width, &m.chip8bitmap.size));
  for (const Span &s : l.core) l.coresize += s.size;
  for (const Span &s : l.regions) l.regionsize += s.size;
  // The record's core is sized for the machine as it is; a machine that grew past it is a
  // build fault found at once.
  if (l.coresize > DBG_COREBYTES) {
    std::fprintf(stderr, "debugger: the machine's registers need %zu bytes, the undo record holds %zu\n", l.coresize,
                 DBG_COREBYTES);
    std::abort();
  }
  return l;
}

const Layout &layout() {
  static const Layout l = make_layout();
  return l;
}

void copy_out(const std::vector<Span> &spans, uint8_t *p) {
  for (const Span &s : spans) {
    std::memcpy(p, s.at, s.size);
    p += s.size;
  }
}

void swap_bytes(uint8_t *a, uint8_t *b, size_t n) { std::swap_ranges(a, a + n, b); }

void swap_spans(const std::vector<Span> &spans, uint8_t *p) {
  for (const Span &s : spans) {
    swap_bytes(p, s.at, s.size);
    p += s.size;
  }
}

// The optional parts in the order they lie in `extra`.
size_t extra_size(uint8_t parts) {
  const Chip8Machine &m = chip8;
  size_t n = 0;
  if (parts & PART_REGIONS) n += layout().regionsize;
  if (parts & PART_SCREENS) n += sizeof m.chip_screen + sizeof m.chip_tempscreen + sizeof m.chip_screen2;
  if (parts & PART_TELLARIX) n += sizeof m.tellarixbuffer + sizeof m.tellarixpal;
  return n;
}

// The compact record's fields, from the machine and exchanged with it.
inline void save_small(DbgSmall &s) {
  const Chip8Machine &m = chip8;
  std::memcpy(s.v, m.chip_vreg, sizeof s.v);
  s.i = m.chip_iregister;
  s.pc = m.chip_programcounter;
  s.tick = m.chip_currenttick;
  s.lasttick = m.chip_timerlasttick;
  s.phase = m.chip_timerphase;
  s.laststep = m.chip_timerlaststep;
  s.randomcount = m.chip_randomcount;
}

void swap_small(DbgSmall &s) {
  Chip8Machine &m = chip8;
  for (int k = 0; k < 16; k++) std::swap(s.v[k], m.chip_vreg[k]);
  std::swap(s.i, m.chip_iregister);
  std::swap(s.pc, m.chip_programcounter);
  std::swap(s.tick, m.chip_currenttick);
  std::swap(s.lasttick, m.chip_timerlasttick);
  std::swap(s.phase, m.chip_timerphase);
  std::swap(s.laststep, m.chip_timerlaststep);
  std::swap(s.randomcount, m.chip_randomcount);
}

// The rest of the core: what an instruction of the compact classes leaves alone unless the
// clock's timer step or the host changed it on the way.
struct CoreRest {
  int32_t currentstack, charset, delaytimer, soundtimer, vblankwait, keywait;
  uint8_t keywaitkey;
  uint32_t chiptime;
  int32_t ticksperframe;
  float framestep;
  int32_t exit;
  bool operator==(const CoreRest &) const = default;
};

inline CoreRest core_rest() {
  const Chip8Machine &m = chip8;
  return CoreRest{m.chip_currentstack, m.chip_charset,   m.chip_delaytimer, m.chip_soundtimer,
                  m.chip_vblankwait,   m.chip_keywait,   m.chip_keywaitkey, m.chiptime,
                  m.chip_ticksperframe, m.framestep,     m.chip_exit};
}

inline void set_rest(const CoreRest &r) {
  Chip8Machine &m = chip8;
  m.chip_currentstack = r.currentstack;
  m.chip_charset = r.charset;
  m.chip_delaytimer = r.delaytimer;
  m.chip_soundtimer = r.soundtimer;
  m.chip_vblankwait = r.vblankwait;
  m.chip_keywait = r.keywait;
  m.chip_keywaitkey = r.keywaitkey;
  m.chiptime = r.chiptime;
  m.chip_ticksperframe = r.ticksperframe;
  m.framestep = r.framestep;
  m.chip_exit = r.exit;
}

// Instructions whose effect lies in the compact record's fields (with the rest of the core as it
// was): jumps, skips, the register loads and arithmetic, I, random numbers. None writes memory.
inline bool compact_class(uint32_t op) {
  const uint32_t cls = op >> 12;
  if (cls == 0x5) return (op & 0xF) != 2;
  if (cls == 0xF) {
    // The delay timer's reading, I's addition and a load from memory into the registers.
    const uint32_t nn = op & 0xFF;
    return nn == 0x07 || nn == 0x1E || nn == 0x65;
  }
  return cls != 0x0 && cls != 0x2 && cls != 0xD && cls != 0xE && cls != 0xF;
}

// Exchanges a record with the machine: the machine gets the record's state, the record the
// machine's. Undoing and redoing are both this.
void swap_record(DbgRecord &r) {
  Chip8Machine &m = chip8;
  if (r.compact) {
    DbgSmall s;
    std::memcpy(&s, r.core, sizeof s);
    swap_small(s);
    std::memcpy(r.core, &s, sizeof s);
    return;
  }
  swap_spans(layout().core, r.core);
  for (auto &[offset, byte] : r.memory) {
    const uint8_t now = chip8_memread(offset);
    chip8_memwrite(offset, byte);
    byte = now;
  }
  uint8_t *b = r.extra.data();
  if (r.parts & PART_REGIONS) swap_spans(layout().regions, b), b += layout().regionsize;
  if (r.parts & PART_SCREENS) {
    swap_bytes(b, m.chip_screen, sizeof m.chip_screen), b += sizeof m.chip_screen;
    swap_bytes(b, m.chip_tempscreen, sizeof m.chip_tempscreen), b += sizeof m.chip_tempscreen;
    swap_bytes(b, m.chip_screen2, sizeof m.chip_screen2), b += sizeof m.chip_screen2;
  }
  if (r.parts & PART_TELLARIX) {
    swap_bytes(b, m.tellarixbuffer, sizeof m.tellarixbuffer), b += sizeof m.tellarixbuffer;
    swap_bytes(b, reinterpret_cast<uint8_t *>(m.tellarixpal), sizeof m.tellarixpal);
  }
}

// Fills the core and the parts named in r.parts from the machine.
void save_parts(DbgRecord &r) {
  const Chip8Machine &m = chip8;
  copy_out(layout().core, r.core);
  const size_t n = extra_size(r.parts);
  if (n == 0) return;
  r.extra.resize(n);
  uint8_t *b = r.extra.data();
  if (r.parts & PART_REGIONS) copy_out(layout().regions, b), b += layout().regionsize;
  if (r.parts & PART_SCREENS) {
    std::memcpy(b, m.chip_screen, sizeof m.chip_screen), b += sizeof m.chip_screen;
    std::memcpy(b, m.chip_tempscreen, sizeof m.chip_tempscreen), b += sizeof m.chip_tempscreen;
    std::memcpy(b, m.chip_screen2, sizeof m.chip_screen2), b += sizeof m.chip_screen2;
  }
  if (r.parts & PART_TELLARIX) {
    std::memcpy(b, m.tellarixbuffer, sizeof m.tellarixbuffer), b += sizeof m.tellarixbuffer;
    std::memcpy(b, m.tellarixpal, sizeof m.tellarixpal);
  }
}

void add_memory(DbgRecord &r, uint32_t offset) {
  offset &= CHIP8_MEMORYMASK;
  for (const auto &[o, b] : r.memory)
    if (o == offset) return;
  r.memory.emplace_back(offset, chip8_memread(offset));
}

uint16_t opcode_at(uint32_t pc) {
  return static_cast<uint16_t>((chip8_memread(pc) << 8) | chip8_memread(pc + 1));
}

// 00NN words the step knows; any other 00NN restarts the machine.
bool known_00(uint32_t nn) {
  if ((nn & 0xF0) == 0xB0 || (nn & 0xF0) == 0xC0) return true;
  if ((nn & 0xF0) == 0xD0) return chip8.chip_switches.xo;
  switch (nn) {
    case 0xE0: case 0xEE: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF: case 0x10: case 0x11: return true;
    default: return false;
  }
}

// The undo record of the instruction about to run: everything it may change.
void capture(DbgRecord &r) {
  const Chip8Machine &m = chip8;
  r.seq = dbg.seq;
  r.pc = static_cast<uint32_t>(m.chip_programcounter) & CHIP8_MEMORYMASK;
  r.opcode = opcode_at(r.pc);
  const uint32_t op = r.opcode, cls = op >> 12, x = (op >> 8) & 0xF, y = (op >> 4) & 0xF, nn = op & 0xFF;
  const uint32_t i = static_cast<uint32_t>(m.chip_iregister);
  const bool unknown = cls == 0 && (op >> 8) == 0 && !known_00(nn);
  // Classes 0, E and F change modes and settings (and scan the keys, whose hot keys change the
  // speed, variant and colours); a draw may set the display wait only, which is in the core.
  if (cls == 0 || cls == 2 || cls == 0xE || cls == 0xF) r.parts |= PART_REGIONS;
  if (cls == 0 || cls == 0xD) r.parts |= PART_SCREENS;
  if ((cls == 0xD && m.tellarix_enabled) || (cls == 0 && (m.tellarix_enabled || unknown || (op >> 8) == 0x02)))
    r.parts |= PART_TELLARIX;
  if (cls == 0xF && (nn == 0x33 || nn == 0x55 || nn == 0x75)) {
    const uint32_t n = nn == 0x33 ? 3 : x + 1;
    for (uint32_t k = 0; k < n; k++) add_memory(r, i + k);
  }
  if (cls == 0x5 && (op & 0xF) == 2) {
    const uint32_t count = (x > y ? x - y : y - x) + 1;
    for (uint32_t k = 0; k < count; k++) add_memory(r, chip8xo_offset(i + k));
  }
  if (unknown && m.chip_switches.flatmemory)
    for (uint32_t k = 0; k < 256; k++) add_memory(r, chip8_flatoffset(CHIP8_FLATFONTADDRESS + k));
  save_parts(r);
}

}  // namespace

DbgSlot &DbgRing::pushslot(size_t *freed) {
  if (slots.empty()) slots.resize(capacity > 0 ? capacity : 1);
  if (count == slots.size()) {
    *freed += frontbytes();
    popfront();
  }
  DbgSlot &s = slots[head];
  head = head + 1 == slots.size() ? 0 : head + 1;
  ++count;
  s.full = false;
  return s;
}

DbgRecord &DbgRing::pushfull(size_t *freed) {
  DbgSlot &s = pushslot(freed);
  s.full = true;
  if (fullcount == fulls.size()) {
    // Grown in order, oldest first; the records keep their parts' storage.
    std::vector<DbgRecord> grown(std::min(std::max<size_t>(64, 2 * fulls.size()), std::max<size_t>(slots.size(), 64)));
    for (size_t k = 0; k < fullcount; k++) grown[k] = std::move(fulls[(fullhead + fulls.size() - fullcount + k) % fulls.size()]);
    fulls = std::move(grown);
    fullhead = fullcount;
  }
  DbgRecord &r = fulls[fullhead];
  fullhead = fullhead + 1 == fulls.size() ? 0 : fullhead + 1;
  ++fullcount;
  r.parts = 0;
  r.boundary = false;
  r.compact = false;
  r.extra.clear();
  r.memory.clear();
  return r;
}

void DbgRing::popback(DbgRecord *out) {
  const DbgSlot &s = back();
  if (s.full) {
    *out = std::move(fullback());
    fullhead = fullhead == 0 ? fulls.size() - 1 : fullhead - 1;
    --fullcount;
  } else {
    out->seq = s.seq;
    out->pc = s.pc;
    out->opcode = s.opcode;
    out->parts = 0;
    out->boundary = false;
    out->compact = true;
    out->extra.clear();
    out->memory.clear();
    std::memcpy(out->core, &s.small, sizeof s.small);
  }
  head = head == 0 ? slots.size() - 1 : head - 1;
  --count;
}

void DbgRing::popfront() {
  if (front().full) --fullcount;
  --count;
}

namespace {

// Counts the newest record in and drops the oldest ones past the limit.
void account_newest() {
  dbg.historybytes += dbg.undo.backbytes();
  while (dbg.historybytes > dbg.historylimit && dbg.undo.size() > 1) {
    dbg.historybytes -= dbg.undo.frontbytes();
    dbg.undo.popfront();
  }
}

DbgRecord &new_record() {
  size_t freed = 0;
  DbgRecord &r = dbg.undo.pushfull(&freed);
  dbg.historybytes -= freed;
  return r;
}

DbgSlot &new_slot() {
  size_t freed = 0;
  DbgSlot &s = dbg.undo.pushslot(&freed);
  dbg.historybytes -= freed;
  return s;
}

void push_undo(DbgRecord &&r) {
  if (r.compact) {
    DbgSlot &s = new_slot();
    s.seq = r.seq;
    s.pc = r.pc;
    s.opcode = r.opcode;
    std::memcpy(&s.small, r.core, sizeof s.small);
  } else {
    new_record() = std::move(r);
  }
  account_newest();
}

// The undo record of an instruction of the compact classes that ran from `before` and `rest`
// (the machine holds the state after it): a compact one when the rest of the core stayed, else
// a full one with the core as it was. Returns the full record, or null.
DbgRecord *push_ran(uint64_t seq, uint32_t pc, uint16_t op, const DbgSmall &before, const CoreRest &rest) {
  const CoreRest after = core_rest();
  if (rest == after) [[likely]] {
    DbgSlot &s = new_slot();
    s.seq = seq;
    s.pc = pc;
    s.opcode = op;
    s.small = before;
    account_newest();
    return nullptr;
  }
  DbgSmall swapped = before;
  swap_small(swapped);
  set_rest(rest);
  DbgRecord &r = new_record();
  r.seq = seq;
  r.pc = pc;
  r.opcode = op;
  copy_out(layout().core, r.core);
  swap_small(swapped);
  set_rest(after);
  account_newest();
  return &r;
}

// The newest undo record out of the ring, into the redo list, with the machine swapped to it.
void undo_newest() {
  dbg.historybytes -= dbg.undo.backbytes();
  dbg.redo.emplace_back();
  DbgRecord &r = dbg.redo.back();
  dbg.undo.popback(&r);
  swap_record(r);
}

// ---- Reach beyond the ring -------------------------------------------------------------------
//
// The images are the registers and regions (the undo record's core and regions, "CR"), then the
// screens and the tellarix picture; memory goes apart, as the bytes that changed since the image
// before. The journal holds, by instruction, what the host gave: the frame boundary's changes
// (key scan, hot keys, the frame's step), the fields the clock's timer step and the key scans
// write (the "host fields") where an instruction changed them, and the whole effect of the
// instructions that test or wait for keys, which a replay applies instead of running them. A
// replay runs every other instruction through the plain step with a host record of its own: its
// clock stands at the timer step's last reading, so the step counts no timers by itself, and
// nothing is presented, scanned or waited for.

struct HostLayout {
  std::vector<Span> small, full;  // full: with the keys, the profile, the settings, the exit request
  size_t smallsize = 0, fullsize = 0;
  std::vector<Span> cr, image;    // registers and regions; and the screens and picture after them
  size_t crsize = 0, imagesize = 0;
};

constexpr size_t HOST_MAXBYTES = 512;
constexpr size_t CR_MAXBYTES = 2048;

HostLayout make_hostlayout() {
  Chip8Machine &m = chip8;
  HostLayout h;
  // The 60 Hz timers' phase follows from the tick count and the frame step alone: a replay's
  // step counts it as the live one did, so it is not a host field.
  h.small.push_back(span(&m.chip_delaytimer, &m.chip_timerphase));
  h.small.push_back(span(&m.chip_vblankwait, &m.chip_flagregs));
  h.small.push_back(Span{reinterpret_cast<uint8_t *>(&m.chiptime), sizeof m.chiptime});
  h.full = h.small;
  h.full.push_back(span(&m.chip_keys, &m.chip_screen));  // the keys, the key found, no key held
  h.full.push_back(span(&m.chip_profile, &m.chip_currenttick));
  h.full.push_back(Span{reinterpret_cast<uint8_t *>(&m.chip_exit), sizeof m.chip_exit});
  h.full.push_back(Span{reinterpret_cast<uint8_t *>(&chip8settings), sizeof chip8settings});
  for (const Span &s : h.small) h.smallsize += s.size;
  for (const Span &s : h.full) h.fullsize += s.size;
  h.cr = layout().core;
  h.cr.insert(h.cr.end(), layout().regions.begin(), layout().regions.end());
  h.crsize = layout().coresize + layout().regionsize;
  h.image = h.cr;
  h.image.push_back(Span{m.chip_screen, sizeof m.chip_screen});
  h.image.push_back(Span{m.chip_tempscreen, sizeof m.chip_tempscreen});
  h.image.push_back(Span{m.chip_screen2, sizeof m.chip_screen2});
  h.image.push_back(Span{m.tellarixbuffer, sizeof m.tellarixbuffer});
  h.image.push_back(Span{reinterpret_cast<uint8_t *>(m.tellarixpal), sizeof m.tellarixpal});
  for (const Span &s : h.image) h.imagesize += s.size;
  if (h.fullsize > HOST_MAXBYTES || h.crsize > CR_MAXBYTES) {
    std::fprintf(stderr, "debugger: the host fields need %zu bytes (%zu held), the registers and regions %zu (%zu)\n",
                 h.fullsize, HOST_MAXBYTES, h.crsize, CR_MAXBYTES);
    std::abort();
  }
  return h;
}

const HostLayout &hostlayout() {
  static const HostLayout h = make_hostlayout();
  return h;
}

void copy_in(const std::vector<Span> &spans, const uint8_t *p) {
  for (const Span &s : spans) {
    std::memcpy(s.at, p, s.size);
    p += s.size;
  }
}

void diff_bytes(const uint8_t *before, const uint8_t *after, size_t n, DbgBytes *out) {
  for (size_t k = 0; k < n; k++)
    if (before[k] != after[k]) out->emplace_back(static_cast<uint32_t>(k), after[k]);
}

// Writes journal bytes into the machine through an image of the spans.
void apply_bytes(const std::vector<Span> &spans, size_t size, const DbgBytes &bytes) {
  std::vector<uint8_t> image(size);
  copy_out(spans, image.data());
  for (const auto &[offset, byte] : bytes)
    if (offset < size) image[offset] = byte;
  copy_in(spans, image.data());
}

// Instructions whose effect depends on the keys at the moment they run.
bool is_keyop(uint16_t op) { return (op >> 12) == 0xE || (op & 0xF0FF) == 0xF00A; }
// Instructions that may scan the keys (and so run the hot keys) as a side effect.
bool scans_keys(uint16_t op) { return (op >> 12) == 0x0; }

size_t entry_bytes(const DbgJournalEntry &e) { return sizeof e + e.bytes.size() * sizeof e.bytes[0]; }
size_t snapshot_bytes(const DbgSnapshot &s) {
  return sizeof s + s.image.size() + (s.imagediff.size() + s.memory.size()) * sizeof(DbgBytes::value_type);
}

// Two changes in a row as one (both sorted by offset; the newer one's bytes win).
DbgBytes merge_bytes(const DbgBytes &older, const DbgBytes &newer) {
  DbgBytes merged;
  merged.reserve(older.size() + newer.size());
  size_t a = 0, b = 0;
  while (a < older.size() || b < newer.size()) {
    if (b == newer.size() || (a < older.size() && older[a].first < newer[b].first))
      merged.push_back(older[a++]);
    else if (a == older.size() || newer[b].first < older[a].first)
      merged.push_back(newer[b++]);
    else
      merged.push_back(newer[b++]), ++a;
  }
  return merged;
}

// A snapshot whose image is a change gets the whole image: the one before it (whole) with the
// change applied.
void make_whole(DbgSnapshot &s, const std::vector<uint8_t> &before) {
  if (!s.image.empty()) return;
  s.image = before;
  for (const auto &[offset, byte] : s.imagediff) s.image[offset] = byte;
  s.imagediff.clear();
  s.imagediff.shrink_to_fit();
}

void journal_add(uint64_t seq, uint8_t kind, DbgBytes &&bytes) {
  DbgJournalEntry e;
  e.seq = seq;
  e.kind = kind;
  e.bytes = std::move(bytes);
  dbg.reach.bytes += entry_bytes(e);
  dbg.reach.journal.push_back(std::move(e));
}

// Every other older snapshot makes way once there are too many; its memory changes go into the
// one after it.
void thin_snapshots() {
  DbgReach &r = dbg.reach;
  if (r.snapshots.size() <= r.maxsnapshots) return;
  std::vector<DbgSnapshot> kept;
  const size_t half = r.snapshots.size() / 2;
  for (size_t k = 0; k < r.snapshots.size(); k++) {
    if (k > 0 && k < half && k % 2 == 1) {
      DbgSnapshot &gone = r.snapshots[k], &next = r.snapshots[k + 1];
      r.bytes -= snapshot_bytes(gone) + snapshot_bytes(next);
      // The next one's bytes win over the gone one's.
      next.memory = merge_bytes(gone.memory, next.memory);
      if (next.image.empty()) {
        if (!gone.image.empty())
          make_whole(next, gone.image);
        else
          next.imagediff = merge_bytes(gone.imagediff, next.imagediff);
      }
      r.bytes += snapshot_bytes(next);
      continue;
    }
    kept.push_back(std::move(r.snapshots[k]));
  }
  r.snapshots = std::move(kept);
}

// Past the byte limit the oldest snapshot goes, and the journal before the one after it: the
// history then starts there.
void drop_oldest() {
  DbgReach &r = dbg.reach;
  while (r.bytes > DBG_REACHLIMIT && r.snapshots.size() > 2) {
    DbgSnapshot &next = r.snapshots[1];
    for (const auto &[offset, byte] : next.memory) r.base[offset] = byte;
    r.bytes -= snapshot_bytes(r.snapshots[0]) + snapshot_bytes(next);
    make_whole(next, r.snapshots[0].image);  // the oldest holds its whole image
    next.memory.clear();
    next.memory.shrink_to_fit();
    r.bytes += snapshot_bytes(next);
    r.snapshots.erase(r.snapshots.begin());
    const uint64_t from = r.snapshots.front().seq;
    auto keep = std::lower_bound(r.journal.begin(), r.journal.end(), from,
                                 [](const DbgJournalEntry &e, uint64_t seq) { return e.seq < seq; });
    for (auto e = r.journal.begin(); e != keep; ++e) r.bytes -= entry_bytes(*e);
    r.journal.erase(r.journal.begin(), keep);
  }
}

void take_snapshot() {
  DbgReach &r = dbg.reach;
  const HostLayout &h = hostlayout();
  DbgSnapshot s;
  s.seq = dbg.seq;
  // The image whole, or as its change since the snapshot before when that is much smaller.
  std::vector<uint8_t> image(h.imagesize);
  copy_out(h.image, image.data());
  if (!r.snapshots.empty() && r.imageshadow.size() == image.size()) {
    diff_bytes(r.imageshadow.data(), image.data(), image.size(), &s.imagediff);
    if (s.imagediff.size() * sizeof(DbgBytes::value_type) > image.size() / 4) {
      s.imagediff.clear();
      s.imagediff.shrink_to_fit();
      s.image = image;
    }
  } else {
    s.image = image;
  }
  r.imageshadow = std::move(image);
  const uint8_t *mem = chip8.chip_memory;
  if (r.snapshots.empty()) {
    r.base.assign(mem, mem + CHIP8_MEMORYSIZE);
    r.shadow = r.base;
    r.bytes += 2 * static_cast<size_t>(CHIP8_MEMORYSIZE) + h.imagesize;
  } else {
    constexpr size_t CHUNK = 4096;
    for (size_t at = 0; at < static_cast<size_t>(CHIP8_MEMORYSIZE); at += CHUNK) {
      if (std::memcmp(mem + at, r.shadow.data() + at, CHUNK) == 0) continue;
      for (size_t k = at; k < at + CHUNK; k++)
        if (mem[k] != r.shadow[k]) {
          s.memory.emplace_back(static_cast<uint32_t>(k), mem[k]);
          r.shadow[k] = mem[k];
        }
    }
  }
  r.bytes += snapshot_bytes(s);
  r.snapshots.push_back(std::move(s));
  r.framessince = 0;
  thin_snapshots();
  drop_oldest();
}

void reach_clear() {
  const uint64_t interval = dbg.reach.interval, frames = dbg.reach.frameinterval, replays = dbg.reach.replays;
  const size_t most = dbg.reach.maxsnapshots;
  dbg.reach = DbgReach{};
  dbg.reach.interval = interval;
  dbg.reach.frameinterval = frames;
  dbg.reach.replays = replays;
  dbg.reach.maxsnapshots = most;
}

// The live loop at a frame's first instruction: the boundary's changes against the state the
// last frame left (g_boundary), then a snapshot when one is due.
void reach_boundary(const DbgRecord &before) {
  const HostLayout &h = hostlayout();
  std::vector<uint8_t> was(h.crsize), now(h.crsize);
  std::memcpy(was.data(), before.core, layout().coresize);
  std::memcpy(was.data() + layout().coresize, before.extra.data(), layout().regionsize);
  copy_out(h.cr, now.data());
  DbgBytes bytes;
  diff_bytes(was.data(), now.data(), h.crsize, &bytes);
  if (!bytes.empty()) journal_add(dbg.seq, DBG_J_BOUNDARY, std::move(bytes));
  DbgReach &r = dbg.reach;
  ++r.framessince;
  if (r.snapshots.empty() || dbg.seq - r.snapshots.back().seq >= r.interval || r.framessince >= r.frameinterval)
    take_snapshot();
}

// The replay's host: a clock the replay sets; no presentation, no key scans, no waits (a key
// wait gives its frame back), so nothing of the window's input is taken.
uint32_t g_replayclock = 0;
uint32_t replay_clock() { return g_replayclock; }

// Puts the machine in the state of snapshot k: the image, and memory from the base through the
// changes of every snapshot up to k.
void restore_snapshot(size_t k) {
  DbgReach &r = dbg.reach;
  // The image: the nearest whole one at or before k, and the changes after it.
  size_t whole = k;
  while (r.snapshots[whole].image.empty()) --whole;
  std::vector<uint8_t> image = r.snapshots[whole].image;
  for (size_t n = whole + 1; n <= k; n++)
    for (const auto &[offset, byte] : r.snapshots[n].imagediff) image[offset] = byte;
  copy_in(hostlayout().image, image.data());
  std::vector<uint8_t> memory = r.base;
  for (size_t n = 1; n <= k; n++)
    for (const auto &[offset, byte] : r.snapshots[n].memory) memory[offset] = byte;
  for (size_t at = 0; at < memory.size(); at++)
    if (chip8.chip_memory[at] != memory[at]) chip8_memwrite(static_cast<uint32_t>(at), memory[at]);
}

// Runs from snapshot k forwards to instruction `target`, filling the ring with the undo records
// of the way (the oldest make way as in a live run). The journal stands in for the host.
void replay_to(size_t k, uint64_t target) {
  DbgReach &r = dbg.reach;
  const HostLayout &h = hostlayout();
  const Chip8Host real = chip8_host;
  Chip8Host quiet;
  quiet.clock = replay_clock;
  chip8_host = quiet;
  const uint64_t start = r.snapshots[k].seq;
  restore_snapshot(k);
  dbg.undo.clear();
  dbg.historybytes = 0;
  auto j = std::lower_bound(r.journal.begin(), r.journal.end(), start,
                            [](const DbgJournalEntry &e, uint64_t seq) { return e.seq < seq; });
  uint8_t before[HOST_MAXBYTES];
  for (uint64_t s = start; s < target; s++) {
    for (; j != r.journal.end() && j->seq == s && j->kind == DBG_J_BOUNDARY; ++j) {
      if (s > start) {
        DbgRecord &b = new_record();
        b.boundary = true;
        b.seq = s;
        b.parts = PART_REGIONS;
        save_parts(b);
        account_newest();
      }
      apply_bytes(h.cr, h.crsize, j->bytes);
    }
    const uint32_t pc = static_cast<uint32_t>(chip8.chip_programcounter) & CHIP8_MEMORYMASK;
    if (compact_class(opcode_at(pc))) {
      // As the live loop records it: the host fields (all in the rest of the core) as the
      // journal has them.
      const uint16_t op = opcode_at(pc);
      DbgSmall small;
      save_small(small);
      const CoreRest rest = core_rest();
      copy_out(h.small, before);
      g_replayclock = chip8.chiptime;
      const int32_t level = chip8settings.chip_debugmode;
      chip8settings.chip_debugmode = 0;
      chip8_runcpu(chip8.framestep);
      ++chip8.chip_currenttick;
      chip8settings.chip_debugmode = level;
      copy_in(h.small, before);
      if (j != r.journal.end() && j->seq == s && j->kind == DBG_J_HOST) {
        apply_bytes(h.small, h.smallsize, j->bytes);
        ++j;
      }
      push_ran(s, pc, op, small, rest);
      continue;
    }
    DbgRecord &rec = new_record();
    capture(rec);
    rec.seq = s;
    const uint16_t op = rec.opcode;
    if (is_keyop(op) && j != r.journal.end() && j->seq == s && j->kind == DBG_J_KEYOP) {
      apply_bytes(h.cr, h.crsize, j->bytes);
      ++j;
    } else {
      const std::vector<Span> &host = scans_keys(op) ? h.full : h.small;
      copy_out(host, before);
      g_replayclock = chip8.chiptime;
      const int32_t level = chip8settings.chip_debugmode;
      chip8settings.chip_debugmode = 0;  // no single-step wait in a replay
      chip8_runcpu(chip8.framestep);
      ++chip8.chip_currenttick;
      chip8settings.chip_debugmode = level;
      copy_in(host, before);
      if (j != r.journal.end() && j->seq == s && j->kind == DBG_J_HOST) {
        apply_bytes(host, scans_keys(op) ? h.fullsize : h.smallsize, j->bytes);
        ++j;
      }
    }
    account_newest();
  }
  chip8_host = real;
  ++r.replays;
}

// The ring ran out at dbg.position: fill it again from the nearest snapshot before. False when
// there is none (the start of the history).
bool refill() {
  const DbgReach &r = dbg.reach;
  if (!dbg.history || r.snapshots.empty() || r.snapshots.front().seq >= dbg.position) return false;
  size_t k = r.snapshots.size() - 1;
  while (r.snapshots[k].seq >= dbg.position) --k;
  replay_to(k, dbg.position);
  // The replay stops before the frame boundary at this position; the machine stood after it
  // unless that boundary was undone already.
  const bool undone = !dbg.redo.empty() && dbg.redo.back().boundary && dbg.redo.back().seq == dbg.position;
  if (!undone) {
    const HostLayout &h = hostlayout();
    auto j = std::lower_bound(r.journal.begin(), r.journal.end(), dbg.position,
                              [](const DbgJournalEntry &e, uint64_t seq) { return e.seq < seq; });
    for (; j != r.journal.end() && j->seq == dbg.position && j->kind == DBG_J_BOUNDARY; ++j) {
      DbgRecord &b = new_record();
      b.boundary = true;
      b.seq = dbg.position;
      b.parts = PART_REGIONS;
      save_parts(b);
      account_newest();
      apply_bytes(h.cr, h.crsize, j->bytes);
    }
  }
  return !dbg.undo.empty();
}

// A frame boundary seen by the live loop: the registers as the last frame left them, pushed
// before the next live instruction.
DbgRecord g_boundary;
bool g_boundarypending = false;

// The bytes the instruction at pc reads from memory through I: first offset and count (0: none).
uint32_t read_range(uint32_t *first) {
  const Chip8Machine &m = chip8;
  if (m.chip_charset) return 0;  // I points into the font table
  const uint32_t pc = static_cast<uint32_t>(m.chip_programcounter);
  const uint32_t op = opcode_at(pc), cls = op >> 12, x = (op >> 8) & 0xF, y = (op >> 4) & 0xF, nn = op & 0xFF;
  *first = static_cast<uint32_t>(m.chip_iregister) & CHIP8_MEMORYMASK;
  if (cls == 0xD) {
    if (m.tellarix_enabled) return static_cast<uint32_t>(m.tellarix_sprw * m.tellarix_sprh);
    uint32_t rows = op & 0xF;
    uint32_t bytes = rows == 0 ? 32 : rows;
    if (m.chip_switches.xo && m.chip_planes == 3) bytes *= 2;
    return bytes;
  }
  if (cls == 0xF && (nn == 0x65 || (nn == 0x85 && !m.chip_switches.flags))) return x + 1;
  if (cls == 0xF && op == 0xF002) return 16;
  if (cls == 0x5 && (op & 0xF) == 3 && m.chip_switches.xo) {
    *first = chip8xo_offset(static_cast<uint32_t>(m.chip_iregister));
    return (x > y ? x - y : y - x) + 1;
  }
  if (cls == 0x0 && (op >> 8) == 0x02) return 4 * nn;
  if (cls == 0x0 && (op >> 8) == 0x06) return 6;
  return 0;
}

bool overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen) {
  // Offsets within the 1 MiB, ranges short: compare as distances modulo the memory size.
  const uint32_t d1 = (b - a) & CHIP8_MEMORYMASK, d2 = (a - b) & CHIP8_MEMORYMASK;
  return d1 < alen || d2 < blen;
}

int64_t reg_value(int reg) {
  const Chip8Machine &m = chip8;
  if (reg < 16) return m.chip_vreg[reg];
  if (reg == 16) return dbgexpr_i();
  if (reg == 17) return m.chip_delaytimer;
  return m.chip_soundtimer;
}

std::string reg_name(int reg) {
  static const char *const names[] = {"i", "dt", "st"};
  if (reg < 16) {
    char b[4];
    std::snprintf(b, sizeof b, "v%x", reg);
    return b;
  }
  return names[reg - 16];
}

std::string hex(uint32_t address) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%03x", address);
  return b;
}

void load_shadow(DbgWatchpoint &w) {
  if (w.reg >= 0) {
    w.last = reg_value(w.reg);
    return;
  }
  w.shadow.resize(w.length);
  const uint32_t base = dbgexpr_offset(w.address);
  for (uint32_t k = 0; k < w.length; k++) w.shadow[k] = chip8_memread(base + k);
}

void refresh_flags() {
  dbg.anybp = !dbg.breakpoints.empty();
  dbg.anywatch = !dbg.watchpoints.empty();
  dbg.anyreadwatch = dbg.anyregwatch = false;
  for (const DbgWatchpoint &w : dbg.watchpoints) {
    if (w.reg < 0 && (w.kind & DBG_READ)) dbg.anyreadwatch = true;
    if (w.reg >= 0) dbg.anyregwatch = true;
  }
  // The map is read only while a breakpoint exists; without one it takes no memory.
  if (!dbg.anybp) {
    std::vector<uint8_t>().swap(dbg.bpmap);
    return;
  }
  if (dbg.bpmap.size() != CHIP8_MEMORYSIZE) dbg.bpmap.assign(CHIP8_MEMORYSIZE, 0);
  std::fill(dbg.bpmap.begin(), dbg.bpmap.end(), 0);
  for (const DbgBreakpoint &b : dbg.breakpoints) dbg.bpmap[dbgexpr_offset(b.address)] = 1;
}

void say(const std::string &line) {
  if (dbg.print) dbg.print(line);
}

// Replaces each {EXPR} in a log text by its value.
std::string expand_log(const std::string &text) {
  std::string out;
  size_t k = 0;
  while (k < text.size()) {
    const size_t open = text.find('{', k);
    if (open == std::string::npos) break;
    const size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    out += text.substr(k, open - k);
    DbgExpr e;
    std::string why;
    int64_t v = 0;
    if (dbgexpr_compile(std::string_view(text).substr(open + 1, close - open - 1), dbg_labellookup, &e, &why) &&
        dbgexpr_eval(e, &v, &why))
      out += std::to_string(v);
    else
      out += "?";
    k = close + 1;
  }
  return out + text.substr(k);
}

// Breakpoints at the current pc. Returns the reason to stop, or "" (logs print here). Counting
// is for forward runs only.
std::string check_breakpoints(bool count) {
  const uint32_t pc = dbgexpr_pc();
  std::string reason;
  for (DbgBreakpoint &b : dbg.breakpoints) {
    if (b.address != pc) continue;
    if (b.hascondition) {
      int64_t v = 0;
      std::string why;
      if (!dbgexpr_eval(b.condition, &v, &why)) {
        if (reason.empty()) reason = "breakpoint " + std::to_string(b.id) + ", condition: " + why;
        continue;
      }
      if (v == 0) continue;
    }
    if (count) ++b.hits;
    if (!b.log.empty()) {
      if (count) say("log " + hex(pc) + ": " + expand_log(b.log));
      continue;
    }
    if (count && b.hits < b.count) continue;
    if (reason.empty())
      reason = b.name.empty() ? "breakpoint " + std::to_string(b.id) : "breakpoint " + std::to_string(b.id) + " " + b.name;
  }
  return reason;
}

// Watchpoints after an instruction at `pc` (offset) that read `readcount` bytes from `readfirst`;
// the watched bytes are compared only after an instruction that may write memory.
std::string check_watchpoints(uint32_t pc, uint32_t readfirst, uint32_t readcount, bool writes) {
  std::string reason;
  auto by = [pc] { return " by " + hex(dbgexpr_address(pc)); };
  for (DbgWatchpoint &w : dbg.watchpoints) {
    if (w.reg >= 0) {
      const int64_t now = reg_value(w.reg);
      if (now != w.last && reason.empty())
        reason = "watchpoint " + std::to_string(w.id) + " " + reg_name(w.reg) + " " + std::to_string(w.last) + " -> " +
                 std::to_string(now) + by();
      w.last = now;
      continue;
    }
    const uint32_t base = dbgexpr_offset(w.address);
    if ((w.kind & DBG_WRITE) && writes) {
      // The common case in one comparison: the range lies inside memory and nothing changed.
      const bool inside = base + w.length <= static_cast<uint32_t>(CHIP8_MEMORYSIZE);
      if (!inside || std::memcmp(chip8.chip_memory + base, w.shadow.data(), w.length) != 0) {
        for (uint32_t k = 0; k < w.length; k++) {
          const uint8_t now = chip8_memread(base + k);
          if (now == w.shadow[k]) continue;
          if (reason.empty())
            reason = "watchpoint " + std::to_string(w.id) + " write " + hex(w.address + k) + " " +
                     std::to_string(w.shadow[k]) + " -> " + std::to_string(now) + by();
          w.shadow[k] = now;
        }
      }
    }
    if ((w.kind & DBG_READ) && readcount > 0 && overlaps(readfirst, readcount, base, w.length) && reason.empty()) {
      const uint32_t d = (base - readfirst) & CHIP8_MEMORYMASK;
      const uint32_t at = d < readcount ? w.address : dbgexpr_address(readfirst);
      reason = "watchpoint " + std::to_string(w.id) + " read " + hex(at) + by();
    }
  }
  return reason;
}

// The goal of the current mode, after an instruction at offset pc with opcode op.
bool goal_reached(uint16_t op, int32_t depthbefore) {
  const Chip8Machine &m = chip8;
  switch (dbg.mode) {
    case DBG_STEP: return --dbg.remaining == 0;
    case DBG_NEXT:
      return (static_cast<uint32_t>(m.chip_programcounter) & CHIP8_MEMORYMASK) == dbg.target &&
             m.chip_currentstack <= dbg.depth;
    case DBG_FINISH: return op == 0x00EE && m.chip_currentstack < dbg.depth && depthbefore >= dbg.depth;
    case DBG_UNTIL: return (static_cast<uint32_t>(m.chip_programcounter) & CHIP8_MEMORYMASK) == dbg.target;
    default: return false;
  }
}

const char *mode_name() {
  switch (dbg.mode) {
    case DBG_STEP: return "step";
    case DBG_NEXT: return "next";
    case DBG_FINISH: return "finish";
    case DBG_UNTIL: return "until";
    default: return "";
  }
}

void record_trace(uint32_t pc, uint16_t op, const uint8_t *vbefore, int32_t ibefore, int32_t dtbefore,
                  int32_t stbefore, int32_t spbefore) {
  if (!dbg.trace) dbg.trace = std::make_unique<DbgTraceEntry[]>(DBG_TRACESIZE);
  const Chip8Machine &m = chip8;
  DbgTraceEntry &e = dbg.trace[dbg.tracecount % DBG_TRACESIZE];
  e.seq = dbg.seq;
  e.pc = pc;
  e.opcode = op;
  uint32_t changed = 0;
  for (int r = 0; r < 16; r++) changed |= static_cast<uint32_t>(vbefore[r] != m.chip_vreg[r]) << r;
  changed |= static_cast<uint32_t>(ibefore != m.chip_iregister) << 16;
  changed |= static_cast<uint32_t>(dtbefore != m.chip_delaytimer) << 17;
  changed |= static_cast<uint32_t>(stbefore != m.chip_soundtimer) << 18;
  changed |= static_cast<uint32_t>(spbefore != m.chip_currentstack) << 19;
  e.changed = changed;
  std::memcpy(e.v, m.chip_vreg, 16);
  e.i = m.chip_iregister;
  e.dt = m.chip_delaytimer;
  e.st = m.chip_soundtimer;
  e.sp = m.chip_currentstack;
  ++dbg.tracecount;
}

// Why the instruction just done (at pc, opcode op, from stack depth depthbefore) stops the
// session, or "": a watchpoint first, then a breakpoint at the new pc (counted even when the
// watchpoint wins), then the goal of a step command.
bool stop_reason(uint32_t pc, uint32_t readfirst, uint32_t readcount, uint16_t op, int32_t depthbefore,
                 std::string *out) {
  const Chip8Machine &m = chip8;
  // The common case decided at once: a plain run, no breakpoint at the new pc, and no watchpoint
  // the instruction could have touched (memory is written only by the full-record classes).
  const bool watch = dbg.anywatch && (dbg.anyregwatch || readcount > 0 || !compact_class(op));
  const bool atbp = dbg.anybp && dbg.bpmap[static_cast<uint32_t>(m.chip_programcounter) & CHIP8_MEMORYMASK];
  if (!watch && !atbp && dbg.mode == DBG_RUN) [[likely]]
    return false;
  std::string reason;
  if (watch) reason = check_watchpoints(pc, readfirst, readcount, !compact_class(op));
  std::string bp;
  if (atbp) bp = check_breakpoints(true);
  if (reason.empty()) reason = std::move(bp);
  const bool goal = goal_reached(op, depthbefore);
  if (reason.empty() && goal) reason = mode_name();
  if (reason.empty()) return false;
  *out = std::move(reason);
  return true;
}

std::string stop_reason(uint32_t pc, uint32_t readfirst, uint32_t readcount, uint16_t op, int32_t depthbefore) {
  std::string reason;
  stop_reason(pc, readfirst, readcount, op, depthbefore, &reason);
  return reason;
}

#ifndef NDEBUG
// Debug builds check that the compact fields and the rest cover the whole core.
void check_core(const uint8_t *rebuilt, const uint8_t *before, uint16_t op) {
  if (std::memcmp(rebuilt, before, layout().coresize) == 0) return;
  std::fprintf(stderr, "debugger: instruction %04x changed the core beyond its compact record\n", op);
  std::abort();
}
#endif

// Runs an instruction of the compact classes live with its undo record: a compact one when
// nothing but the compact fields changed, else a full one with the core as it was (and the host
// fields the clock's timer step changed in the journal).
void record_compact(float framestep, uint32_t pc, uint16_t op) {
  Chip8Machine &m = chip8;
  DbgSmall before;
  save_small(before);
  const CoreRest rest = core_rest();
#ifndef NDEBUG
  uint8_t corebefore[DBG_COREBYTES];
  copy_out(layout().core, corebefore);
#endif
  chip8_runcpu(framestep);
  ++m.chip_currenttick;
  const CoreRest restafter = core_rest();
  DbgRecord *full = push_ran(dbg.seq, pc, op, before, rest);
#ifndef NDEBUG
  // The record must give back the whole core as it was.
  uint8_t undone[DBG_COREBYTES];
  if (full == nullptr) {
    DbgSmall s = before;
    swap_small(s);
    copy_out(layout().core, undone);
    swap_small(s);
  } else {
    std::memcpy(undone, full->core, layout().coresize);
  }
  check_core(undone, corebefore, op);
#endif
  if (full != nullptr) {
    // The host fields the clock's timer step changed, for a replay.
    const HostLayout &h = hostlayout();
    uint8_t was[HOST_MAXBYTES], now[HOST_MAXBYTES];
    set_rest(rest);
    copy_out(h.small, was);
    set_rest(restafter);
    copy_out(h.small, now);
    if (std::memcmp(was, now, h.smallsize) != 0) {
      DbgBytes bytes;
      diff_bytes(was, now, h.smallsize, &bytes);
      journal_add(dbg.seq, DBG_J_HOST, std::move(bytes));
    }
  }
}

// Runs one instruction live with everything around it. Returns true with the reason when it
// stops the session.
bool run_live(float framestep, std::string *reason) {
  Chip8Machine &m = chip8;
  if (g_boundarypending) {
    if (dbg.history) {
      reach_boundary(g_boundary);
      push_undo(std::move(g_boundary));
    }
    g_boundary = DbgRecord{};
    g_boundarypending = false;
  } else if (dbg.history && dbg.reach.snapshots.empty()) {
    take_snapshot();
  }
  const uint32_t pc = static_cast<uint32_t>(m.chip_programcounter) & CHIP8_MEMORYMASK;
  const uint16_t op = opcode_at(pc);
  const int32_t depthbefore = m.chip_currentstack;
  uint32_t readfirst = 0, readcount = 0;
  if (dbg.anyreadwatch) readcount = read_range(&readfirst);
  uint8_t vbefore[16];
  std::memcpy(vbefore, m.chip_vreg, 16);
  const int32_t ibefore = m.chip_iregister, dtbefore = m.chip_delaytimer, stbefore = m.chip_soundtimer;
  if (dbg.history && compact_class(op)) {
    record_compact(framestep, pc, op);
  } else if (dbg.history) {
    DbgRecord &r = new_record();
    capture(r);
    const HostLayout &h = hostlayout();
    if (is_keyop(op)) {
      chip8_runcpu(framestep);
      ++m.chip_currenttick;
      // Its whole effect on the registers and regions (class E and F records hold the regions).
      uint8_t was[CR_MAXBYTES], now[CR_MAXBYTES];
      std::memcpy(was, r.core, layout().coresize);
      std::memcpy(was + layout().coresize, r.extra.data(), layout().regionsize);
      copy_out(h.cr, now);
      DbgBytes bytes;
      diff_bytes(was, now, h.crsize, &bytes);
      journal_add(dbg.seq, DBG_J_KEYOP, std::move(bytes));
    } else {
      const bool full = scans_keys(op);
      const std::vector<Span> &host = full ? h.full : h.small;
      const size_t size = full ? h.fullsize : h.smallsize;
      uint8_t was[HOST_MAXBYTES], now[HOST_MAXBYTES];
      copy_out(host, was);
      chip8_runcpu(framestep);
      ++m.chip_currenttick;
      copy_out(host, now);
      if (std::memcmp(was, now, size) != 0) {
        DbgBytes bytes;
        diff_bytes(was, now, size, &bytes);
        journal_add(dbg.seq, DBG_J_HOST, std::move(bytes));
      }
    }
    account_newest();
  } else {
    chip8_runcpu(framestep);
    ++m.chip_currenttick;
  }
  ++dbg.seq;
  dbg.position = dbg.seq;
  ++dbg.framecount;
  record_trace(pc, op, vbefore, ibefore, dtbefore, stbefore, depthbefore);
  if (dbg.profile.size() != CHIP8_MEMORYSIZE) dbg.profile.assign(CHIP8_MEMORYSIZE, 0);
  ++dbg.profile[pc];
  if (stop_reason(pc, readfirst, readcount, op, depthbefore, reason)) return true;
  if (m.chip_exit == 0) [[likely]]
    return false;
  *reason = "program exited";
  return true;
}

// Redoes one instruction (with the frame boundaries before it). Returns the stop reason, or "".
std::string run_redo() {
  const Chip8Machine &m = chip8;
  while (!dbg.redo.empty() && dbg.redo.back().boundary) {
    swap_record(dbg.redo.back());
    push_undo(std::move(dbg.redo.back()));
    dbg.redo.pop_back();
  }
  if (dbg.redo.empty()) return "";
  DbgRecord &r = dbg.redo.back();
  const int32_t depthbefore = m.chip_currentstack;
  const uint16_t op = r.opcode;
  uint32_t readfirst = 0, readcount = 0;
  if (dbg.anyreadwatch) readcount = read_range(&readfirst);
  const uint32_t pc = r.pc;
  swap_record(r);
  push_undo(std::move(r));
  dbg.redo.pop_back();
  ++dbg.position;
  return stop_reason(pc, readfirst, readcount, op, depthbefore);
}

void resync_watches() {
  for (DbgWatchpoint &w : dbg.watchpoints) load_shadow(w);
}

// Undoes one instruction record and the frame boundaries under it. False when none is left.
bool undo_one(DbgRecord **undone) {
  // At the live head a frame boundary may still wait for the next instruction: it goes into the
  // history first, so that what comes back from a snapshot is the state before it.
  if (g_boundarypending && dbg.position == dbg.seq && dbg.redo.empty() && dbg.history) {
    reach_boundary(g_boundary);
    push_undo(std::move(g_boundary));
    g_boundary = DbgRecord{};
    g_boundarypending = false;
  }
  while (!dbg.undo.empty() && dbg.undo.backboundary()) {
    undo_newest();
  }
  if (dbg.undo.empty() && !refill()) return false;
  while (!dbg.undo.empty() && dbg.undo.backboundary()) {
    undo_newest();
  }
  if (dbg.undo.empty()) return false;
  undo_newest();
  --dbg.position;
  // Boundaries under it: the state a live session stood in after the instruction before (the
  // ring filled again from a snapshot where it ran out, to find them).
  while ((!dbg.undo.empty() || refill()) && dbg.undo.backboundary()) {
    undo_newest();
  }
  if (undone) *undone = &dbg.redo.back();
  return true;
}

}  // namespace

// ---- Symbols ------------------------------------------------------------------------------------

int dbg_labellookup(std::string_view name, uint32_t *address) {
  for (const auto &[label, at] : dbg.labels)
    if (label == name) return *address = at, 1;
  return 0;
}

const char *dbg_labelat(uint32_t address) {
  for (const auto &[label, at] : dbg.labels)
    if (at == address) return label.c_str();
  return nullptr;
}

std::string dbg_symbolize(uint32_t address) {
  const std::pair<std::string, uint32_t> *best = nullptr;
  for (const auto &l : dbg.labels)
    if (l.second <= address && (best == nullptr || l.second > best->second)) best = &l;
  if (best == nullptr) return "";
  if (best->second == address) return best->first;
  return best->first + "+" + std::to_string(address - best->second);
}

int32_t dbg_sourceline(uint32_t address) {
  if (address < 0x200 || address - 0x200 >= dbg.lines.size()) return 0;
  return dbg.lines[address - 0x200];
}

void dbg_setsymbols(const OctoProgram *program) {
  dbg.labels.clear();
  dbg.lines.clear();
  dbg.monitors.clear();
  // Breakpoints a source placed go with it; the user's own stay.
  std::erase_if(dbg.breakpoints, [](const DbgBreakpoint &b) { return !b.name.empty(); });
  if (program != nullptr) {
    dbg.labels = program->labels;
    std::stable_sort(dbg.labels.begin(), dbg.labels.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });
    dbg.lines = program->lines;
    for (const OctoBreakpoint &b : program->breakpoints) {
      DbgBreakpoint bp;
      bp.id = dbg.nextid++;
      bp.address = b.address;
      bp.name = b.name.empty() ? "(source)" : b.name;
      dbg.breakpoints.push_back(std::move(bp));
    }
    for (const OctoMonitor &mo : program->monitors)
      dbg.monitors.push_back({mo.name, mo.address, mo.length, mo.isregister});
  }
  refresh_flags();
}

int dbg_parseaddress(std::string_view text, uint32_t *address, std::string *error) {
  DbgExpr e;
  int64_t v = 0;
  if (!dbgexpr_compile(text, dbg_labellookup, &e, error) || !dbgexpr_eval(e, &v, error)) return 0;
  if (v < 0 || v > 0xFFFFFF) {
    *error = "address out of range";
    return 0;
  }
  *address = static_cast<uint32_t>(v);
  return 1;
}

// ---- Breakpoints and watchpoints ----------------------------------------------------------------

int dbg_addbreakpoint(uint32_t address, const std::string &condition, uint32_t count, const std::string &log,
                      std::string *error) {
  DbgBreakpoint b;
  if (!condition.empty()) {
    if (!dbgexpr_compile(condition, dbg_labellookup, &b.condition, error)) return 0;
    b.hascondition = true;
  }
  b.id = dbg.nextid++;
  b.address = address & 0xFFFFFF;
  b.count = count;
  b.log = log;
  dbg.breakpoints.push_back(std::move(b));
  refresh_flags();
  return dbg.breakpoints.back().id;
}

int dbg_addwatch(uint32_t address, uint32_t length, uint8_t kind, std::string *error) {
  if (length == 0 || length > 4096) {
    *error = "length must be 1 to 4096";
    return 0;
  }
  DbgWatchpoint w;
  w.id = dbg.nextid++;
  w.address = address & 0xFFFFFF;
  w.length = length;
  w.kind = kind;
  load_shadow(w);
  dbg.watchpoints.push_back(std::move(w));
  refresh_flags();
  return dbg.watchpoints.back().id;
}

int dbg_addregwatch(int reg, std::string *error) {
  if (reg < 0 || reg > 18) {
    *error = "no such register";
    return 0;
  }
  DbgWatchpoint w;
  w.id = dbg.nextid++;
  w.reg = reg;
  load_shadow(w);
  dbg.watchpoints.push_back(std::move(w));
  refresh_flags();
  return dbg.watchpoints.back().id;
}

bool dbg_delete(int id) {
  const size_t before = dbg.breakpoints.size() + dbg.watchpoints.size();
  std::erase_if(dbg.breakpoints, [id](const DbgBreakpoint &b) { return b.id == id; });
  std::erase_if(dbg.watchpoints, [id](const DbgWatchpoint &w) { return w.id == id; });
  refresh_flags();
  return dbg.breakpoints.size() + dbg.watchpoints.size() != before;
}

void dbg_togglebreakpoint(uint32_t address) {
  const size_t before = dbg.breakpoints.size();
  std::erase_if(dbg.breakpoints, [address](const DbgBreakpoint &b) { return b.address == address; });
  if (dbg.breakpoints.size() == before) {
    std::string ignored;
    dbg_addbreakpoint(address, "", 0, "", &ignored);
  }
  refresh_flags();
}

// ---- Session ------------------------------------------------------------------------------------

void dbg_reset() {
  dbg = Debugger{};
  g_boundary = DbgRecord{};
  g_boundarypending = false;
}

void dbg_programloaded() {
  reach_clear();
  dbg.undo.clear();
  dbg.redo.clear();
  dbg.historybytes = 0;
  dbg.seq = dbg.position = 0;
  dbg.framecount = 0;
  dbg.tracecount = 0;
  if (!dbg.profile.empty()) std::fill(dbg.profile.begin(), dbg.profile.end(), 0);
  g_boundary = DbgRecord{};
  g_boundarypending = false;
  for (DbgBreakpoint &b : dbg.breakpoints) b.hits = 0;
  resync_watches();
}

void dbg_statejumped() {
  // What the history holds leads to the state before the jump, not to this one: it starts again
  // here (the next instruction takes the new session's first snapshot). The count of instructions
  // run goes on, so the trace keeps its order; the way forwards from a past position is gone.
  reach_clear();
  dbg.undo.clear();
  dbg.redo.clear();
  dbg.historybytes = 0;
  dbg.position = dbg.seq;
  g_boundary = DbgRecord{};
  g_boundarypending = false;
  resync_watches();
}

void dbg_start() {
  dbg.on = true;
  dbg.mode = DBG_STOPPED;
  dbg.stopreason = "start";
  refresh_flags();
  dbg_programloaded();
}

std::string dbg_stopline(const std::string &reason) {
  const uint32_t pc = dbgexpr_pc();
  std::string line = "stopped at " + hex(pc);
  const std::string label = dbg_symbolize(pc);
  if (!label.empty()) line += " " + label;
  const int32_t source = dbg_sourceline(pc);
  if (source > 0) line += " line " + std::to_string(source);
  if (!reason.empty()) line += " (" + reason + ")";
  return line;
}

std::vector<uint32_t> dbg_callstack() {
  const Chip8Machine &m = chip8;
  std::vector<uint32_t> calls;
  for (int32_t k = 0; k + 1 < m.chip_currentstack && k + 1 < CHIP8_STACKSIZE; k += 2) {
    const uint32_t slot = static_cast<uint32_t>(m.chip_stack[k + 1]) * 256u + m.chip_stack[k];
    calls.push_back(dbgexpr_address(m.chip_switches.flatmemory ? chip8_flatoffset(slot) : slot));
  }
  return calls;
}

bool dbg_stepforward() {
  std::string reason;
  if (!dbg.redo.empty()) {
    run_redo();
    return true;
  }
  return false;
}

bool dbg_stepback() { return undo_one(nullptr); }

namespace {

// Reverse moves. Each prints the stop line.
void reverse_step(uint64_t count) {
  uint64_t done = 0;
  while (done < count && undo_one(nullptr)) ++done;
  resync_watches();
  say(dbg_stopline(done < count ? "start of history" : "rstep"));
}

void reverse_next() {
  const int32_t depth = chip8.chip_currentstack;
  if (!undo_one(nullptr)) {
    say(dbg_stopline("start of history"));
    return;
  }
  // Stepped back onto a return: back through the subroutine to its call.
  bool ok = true;
  while (chip8.chip_currentstack > depth && (ok = undo_one(nullptr))) {
  }
  resync_watches();
  say(dbg_stopline(ok ? "rnext" : "start of history"));
}

void reverse_continue() {
  const uint64_t start = dbg.position;
  for (;;) {
    // What the watched memory and registers are before undoing (after the instruction).
    std::vector<std::vector<uint8_t>> after;
    std::vector<int64_t> regafter;
    if (dbg.anywatch) {
      for (const DbgWatchpoint &w : dbg.watchpoints) {
        std::vector<uint8_t> bytes;
        if (w.reg < 0) {
          const uint32_t base = dbgexpr_offset(w.address);
          for (uint32_t k = 0; k < w.length; k++) bytes.push_back(chip8_memread(base + k));
        }
        after.push_back(std::move(bytes));
        regafter.push_back(w.reg >= 0 ? reg_value(w.reg) : 0);
      }
    }
    DbgRecord *undone = nullptr;
    const uint64_t here = dbg.position;
    if (!undo_one(&undone)) {
      resync_watches();
      say(dbg_stopline("start of history"));
      return;
    }
    // A watchpoint the undone instruction triggered: its stop was after it.
    std::string watch;
    if (dbg.anywatch && here != start) {
      uint32_t readfirst = 0;
      const uint32_t readcount = dbg.anyreadwatch ? read_range(&readfirst) : 0;
      size_t k = 0;
      for (const DbgWatchpoint &w : dbg.watchpoints) {
        const size_t idx = k++;
        if (!watch.empty()) break;
        if (w.reg >= 0) {
          if (reg_value(w.reg) != regafter[idx]) watch = "watchpoint " + std::to_string(w.id) + " " + reg_name(w.reg);
          continue;
        }
        const uint32_t base = dbgexpr_offset(w.address);
        if (w.kind & DBG_WRITE)
          for (uint32_t b = 0; b < w.length && watch.empty(); b++)
            if (chip8_memread(base + b) != after[idx][b])
              watch = "watchpoint " + std::to_string(w.id) + " write " + hex(w.address + b);
        if (watch.empty() && (w.kind & DBG_READ) && readcount > 0 && overlaps(readfirst, readcount, base, w.length))
          watch = "watchpoint " + std::to_string(w.id) + " read";
      }
    }
    if (!watch.empty()) {
      run_redo();  // back to the state just after the instruction
      resync_watches();
      say(dbg_stopline("rcontinue, " + watch + " by " + hex(dbgexpr_address(undone ? dbg.undo.backpc() : 0))));
      return;
    }
    if (dbg.anybp && dbg.bpmap[static_cast<uint32_t>(chip8.chip_programcounter) & CHIP8_MEMORYMASK]) {
      const std::string bp = check_breakpoints(false);
      if (!bp.empty()) {
        resync_watches();
        say(dbg_stopline("rcontinue, " + bp));
        return;
      }
    }
  }
}

}  // namespace

// Commands that move backwards are run here; forward ones set a mode for the frame loop.
int dbg_reverse(std::string_view what, uint64_t count) {
  if (what == "rstep") reverse_step(count);
  else if (what == "rnext") reverse_next();
  else reverse_continue();
  return 0;
}

void dbg_runframe(float framestep) {
  Chip8Machine &m = chip8;
  m.framestep = framestep;  // as the frame loop sets it; a replay runs its instructions with it
  dbg.framecount = 0;
  int32_t speed = m.chip_ticksperframe;
  double frameticks = chip8_frameticks(framestep);
  for (;;) {
    if (dbg.mode == DBG_STOPPED) {
      if (!dbg.stopreason.empty()) {
        say(dbg_stopline(dbg.stopreason));
        dbg.stopreason.clear();
      }
      std::string line;
      if (dbg.nextcommand == nullptr) break;  // the window: it stands still until a button
      while (dbg.mode == DBG_STOPPED && m.chip_exit == 0) {
        if (!dbg.nextcommand(&line)) {
          m.chip_exit = 1;  // the end of the commands ends the session
          break;
        }
        dbg_command(line);
      }
      if (m.chip_exit) break;
    }
    std::string reason;
    bool stop = false;
    if (!dbg.redo.empty()) {
      reason = run_redo();
      stop = !reason.empty();
    } else {
      // The frame ends as the plain loop's does: after at least one instruction, once the ticks
      // are used up or the program asked to leave (the frame's ticks follow the speed, which the
      // hot keys may change on the way).
      if (m.chip_ticksperframe != speed) speed = m.chip_ticksperframe, frameticks = chip8_frameticks(framestep);
      if (dbg.framecount > 0 && !(frameticks > static_cast<double>(m.chip_currenttick) && m.chip_exit == 0)) break;
      stop = run_live(framestep, &reason);
    }
    if (stop) {
      dbg.mode = DBG_STOPPED;
      dbg.stopreason = reason;
      if (m.chip_exit && dbg.redo.empty()) {
        say(dbg_stopline(reason));
        dbg.stopreason.clear();
        break;
      }
    }
  }
  // The frame's end: what the boundary changes is undone with the next instruction.
  if (dbg.history && !g_boundarypending && dbg.redo.empty()) {
    g_boundary = DbgRecord{};
    g_boundary.boundary = true;
    g_boundary.seq = dbg.seq;
    g_boundary.parts = PART_REGIONS;
    save_parts(g_boundary);
    g_boundarypending = true;
  }
}
