// Platform presets, switch names and values, and installing a profile on the machine.
#include "machine/chip8profile.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "machine/chip8.h"
#include "machine/chip8tables.h"
#include "machine/chip8xo.h"

// Each entry reaches its profile field through a pointer to member. chip8_getquirk,
// chip8_quirkvalue and chip8_setquirk index this table by position, so the entry count must stay
// equal to CHIP8_NUMQUIRKS.
const Chip8Switch chip8_switches[CHIP8_NUMQUIRKS] = {
    {"shift", &Chip8Profile::shift, CHIP8_VALUES_ONOFF, "8XY6/8XYE shift VX in place (off: VY into VX)"},
    {"incrementx", &Chip8Profile::incrementx, CHIP8_VALUES_ONOFF, "FX55/FX65 add X to I instead of X+1"},
    {"loadstore", &Chip8Profile::loadstore, CHIP8_VALUES_ONOFF, "FX55/FX65 leave I unchanged (wins over incrementx)"},
    {"jump", &Chip8Profile::jump, CHIP8_VALUES_ONOFF, "BXNN jumps to XNN+VX (off: BNNN to NNN+V0)"},
    {"vblank", &Chip8Profile::vblank, CHIP8_VALUES_LORES, "a draw waits for the frame (lores: in low resolution only)"},
    {"logic", &Chip8Profile::logic, CHIP8_VALUES_ONOFF, "8XY1/8XY2/8XY3 reset VF"},
    {"wrap", &Chip8Profile::wrap, CHIP8_VALUES_ONOFF, "sprites wrap both ways (off: clip both ways)"},
    {"dxy0", &Chip8Profile::dxy0, CHIP8_VALUES_DXY0, "what DXY0 draws in low resolution"},
    {"flags", &Chip8Profile::flags, CHIP8_VALUES_ONOFF, "FX75/FX85 use 16 flag registers"},
    {"resclear", &Chip8Profile::resclear, CHIP8_VALUES_ONOFF, "00FE/00FF clear the display"},
    {"halfscroll", &Chip8Profile::halfscroll, CHIP8_VALUES_ONOFF, "low resolution scrolls by half pixels"},
    {"flatmemory", &Chip8Profile::flatmemory, CHIP8_VALUES_ONOFF, "one memory from address 0"},
    {"timer60", &Chip8Profile::timer60, CHIP8_VALUES_ONOFF, "timers and the display wait at 60 Hz"},
};

namespace {

// Entry i of platform_names describes Chip8Platform value i, so chip8_platformname and
// chip8_findplatform index the table directly by the enum value.
struct PlatformName {
  const char *name;    // our preset name
  const char *alias;   // the program database's id ("" when it has none)
};

// Entries follow the enum order: schip is 0, vip is 1, and so on up to xochip at 9. An empty alias
// is never compared.
constexpr PlatformName platform_names[CHIP8_NUMPLATFORMS] = {
    {"schip", ""},         {"vip", ""},          {"chip8", "originalChip8"}, {"hybridvip", "hybridVIP"},
    {"modern", "modernChip8"}, {"chip48", "chip48"}, {"schip10", "superchip1"}, {"schip11", ""},
    {"schipmodern", "superchip"}, {"xochip", "xochip"},
};

constexpr uint8_t OFF = CHIP8_QUIRK_OFF, ON = CHIP8_QUIRK_ON, DES = CHIP8_QUIRK_DESIGNED,
                  LORES = CHIP8_QUIRK_LORES;

// Instructions per 60th of a second for the presets that are not the designed ones.
int32_t preset_tickrate(Chip8Platform platform) {
  // Only the non-designed presets call this. The default case covers chip48, schip10, schip11 and
  // schipmodern, which all run at 30.
  switch (platform) {
    case CHIP8_PLATFORM_CHIP8:
    case CHIP8_PLATFORM_HYBRIDVIP: return 15;
    case CHIP8_PLATFORM_MODERN: return 12;
    case CHIP8_PLATFORM_XOCHIP: return 100;
    default: return 30;
  }
}

// The lengths must match before any characters are compared. The unsigned char cast keeps
// std::tolower defined for bytes above 127.
bool same_name(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

Chip8Profile chip8_presetprofile(Chip8Platform platform) {
  // A default-constructed profile holds the designed switches and ticksperframe 0, which means the
  // designed speed.
  Chip8Profile p;  // the designed switches
  p.platform = platform;
  // The schip and vip presets are returned untouched. Any out-of-range value also gets the
  // designed SuperChip profile, with its platform corrected to SCHIP.
  if (platform == CHIP8_PLATFORM_SCHIP || platform == CHIP8_PLATFORM_VIP || platform >= CHIP8_NUMPLATFORMS) {
    if (platform >= CHIP8_NUMPLATFORMS) p.platform = CHIP8_PLATFORM_SCHIP;
    return p;
  }
  // Everything below runs from one flat memory with 60 Hz timers, wraps or clips sprites in both
  // directions and has its own speed.
  p.flatmemory = ON;
  p.timer60 = ON;
  p.wrap = OFF;
  // For example, xochip's 100 instructions per 60th of a second become round(100*60/50*2) = 240
  // ticks.
  p.ticksperframe = chip8_tickrate_to_ticks(static_cast<uint32_t>(preset_tickrate(platform)));
  // Every case sets shift, incrementx, loadstore and vblank, and wrap is already OFF above. So no
  // switch of a non-designed preset is left DESIGNED; switches a case does not name keep their OFF
  // or NONE defaults.
  switch (platform) {
    case CHIP8_PLATFORM_CHIP8:
    case CHIP8_PLATFORM_HYBRIDVIP:
      p.shift = OFF, p.incrementx = OFF, p.loadstore = OFF, p.vblank = ON, p.logic = ON;
      break;
    case CHIP8_PLATFORM_MODERN:
      p.shift = OFF, p.incrementx = OFF, p.loadstore = OFF, p.vblank = OFF;
      break;
    case CHIP8_PLATFORM_CHIP48:
      p.shift = ON, p.incrementx = ON, p.loadstore = OFF, p.jump = ON, p.vblank = OFF;
      break;
    case CHIP8_PLATFORM_SCHIP10:
      p.shift = ON, p.incrementx = ON, p.loadstore = OFF, p.jump = ON, p.vblank = LORES;
      p.dxy0 = CHIP8_DXY0_8X16, p.flags = ON;
      break;
    case CHIP8_PLATFORM_SCHIP11:
      p.shift = ON, p.incrementx = OFF, p.loadstore = ON, p.jump = ON, p.vblank = LORES;
      p.dxy0 = CHIP8_DXY0_16X16, p.flags = ON, p.halfscroll = ON;
      break;
    case CHIP8_PLATFORM_SCHIPMODERN:
      p.shift = ON, p.incrementx = OFF, p.loadstore = ON, p.jump = ON, p.vblank = OFF;
      p.dxy0 = CHIP8_DXY0_16X16, p.flags = ON, p.resclear = ON;
      break;
    case CHIP8_PLATFORM_XOCHIP:
      p.shift = OFF, p.incrementx = OFF, p.loadstore = OFF, p.vblank = OFF, p.wrap = ON;
      p.dxy0 = CHIP8_DXY0_16X16, p.flags = ON, p.resclear = ON;
      break;
    default: break;
  }
  return p;
}

const char *chip8_platformname(Chip8Platform platform) {
  // An out-of-range value gets "schip", the same fallback chip8_presetprofile uses.
  return platform < CHIP8_NUMPLATFORMS ? platform_names[platform].name : "schip";
}

// The first table entry that matches wins, testing the preset name before the alias. Matching
// ignores case, so "XOCHIP" finds 9. *out is written only on success.
bool chip8_findplatform(const char *name, Chip8Platform *out) {
  if (name == nullptr) return false;
  const std::string text = name;
  for (int i = 0; i < CHIP8_NUMPLATFORMS; i++) {
    if (same_name(text, platform_names[i].name) || (platform_names[i].alias[0] && same_name(text, platform_names[i].alias))) {
      *out = static_cast<Chip8Platform>(i);
      return true;
    }
  }
  return false;
}

const char *chip8_switchvalues(const Chip8Switch &s) {
  switch (s.values) {
    case CHIP8_VALUES_LORES: return "on, off or lores";
    case CHIP8_VALUES_DXY0: return "off, 8x16 or 16x16";
    default: return "on or off";
  }
}

// An out-of-range k reads as OFF instead of running past the table.
uint8_t chip8_getquirk(const Chip8Profile &p, int k) {
  if (k < 0 || k >= CHIP8_NUMQUIRKS) return OFF;
  return p.*chip8_switches[k].field;
}

const char *chip8_quirkvalue(const Chip8Profile &p, int k) {
  const uint8_t value = chip8_getquirk(p, k);
  // dxy0 values are named by size because 0, 1 and 2 overlap OFF, ON and DESIGNED. Without this,
  // 16x16 would show as "designed".
  if (k >= 0 && k < CHIP8_NUMQUIRKS && chip8_switches[k].values == CHIP8_VALUES_DXY0) {
    if (value == CHIP8_DXY0_8X16) return "8x16";
    if (value == CHIP8_DXY0_16X16) return "16x16";
    return "off";
  }
  // Any value not handled here, on any switch, shows as "off".
  switch (value) {
    case ON: return "on";
    case DES: return "designed";
    case LORES: return "lores";
    default: return "off";
  }
}

bool chip8_setquirk(Chip8Profile *p, const std::string &setting, std::string *error) {
  // The text is split at the first '=', so the value keeps any later '='. The name is matched
  // without regard to case, while "1" and "0" must match exactly.
  const size_t eq = setting.find('=');
  if (eq == std::string::npos) {
    *error = "quirk setting '" + setting + "' is not NAME=VALUE";
    return false;
  }
  const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
  int k = 0;
  while (k < CHIP8_NUMQUIRKS && !same_name(name, chip8_switches[k].name)) k++;
  if (k == CHIP8_NUMQUIRKS) {
    std::string names;
    for (const Chip8Switch &s : chip8_switches) names += (names.empty() ? "" : ", ") + std::string(s.name);
    *error = "unknown quirk '" + name + "' (" + names + ")";
    return false;
  }
  const Chip8Switch &s = chip8_switches[k];
  const bool dxy0 = s.values == CHIP8_VALUES_DXY0;
  uint8_t v;
  // On a dxy0 switch, "on" means 16x16. "lores" is accepted only by a switch whose values are
  // CHIP8_VALUES_LORES. No spelling sets DESIGNED, so a designed switch can only be overwritten,
  // never restored.
  if (same_name(value, "on") || value == "1" || same_name(value, "true"))
    v = dxy0 ? CHIP8_DXY0_16X16 : ON;
  else if (same_name(value, "off") || value == "0" || same_name(value, "false"))
    v = dxy0 ? CHIP8_DXY0_NONE : OFF;
  else if (dxy0 && same_name(value, "8x16"))
    v = CHIP8_DXY0_8X16;
  else if (dxy0 && same_name(value, "16x16"))
    v = CHIP8_DXY0_16X16;
  else if (s.values == CHIP8_VALUES_LORES && same_name(value, "lores"))
    v = LORES;
  else {
    *error = "quirk " + std::string(s.name) + " takes " + chip8_switchvalues(s) + ", not '" + value + "'";
    return false;
  }
  // The profile is written only after both name and value are known, so every failure leaves it
  // unchanged.
  p->*s.field = v;
  return true;
}

bool chip8_setquirks(Chip8Profile *p, const std::string &settings, std::string *error) {
  // The settings are applied to a copy, so one bad item leaves *p unchanged even if earlier items
  // were valid. Empty items, as in ",," or a trailing comma, are skipped.
  Chip8Profile work = *p;
  size_t start = 0;
  // Using <= lets the item after the last comma run. For "shift=on,wrap=off" the items are
  // "shift=on" (start 0, comma 8) and "wrap=off" (start 9, end 17); start then becomes 18 and the
  // loop ends.
  while (start <= settings.size()) {
    size_t comma = settings.find(',', start);
    if (comma == std::string::npos) comma = settings.size();
    const std::string one = settings.substr(start, comma - start);
    if (!one.empty() && !chip8_setquirk(&work, one, error)) return false;
    start = comma + 1;
  }
  *p = work;
  return true;
}

// For example, 15 becomes 36 and 30 becomes 72. Results above INT32_MAX are clamped.
int32_t chip8_tickrate_to_ticks(uint32_t perframe60) {
  // Instructions per 60th of a second -> instructions per 50th -> 2 ticks each.
  const double ticks = std::round(static_cast<double>(perframe60) * 60.0 / 50.0 * 2.0);
  return ticks > 2147483647.0 ? 2147483647 : static_cast<int32_t>(ticks);
}

// Per second there are 50 frames of 2 ticks per instruction, so the rate is divided by 25. For
// example, 700 becomes 28, and any rate below 12.5 becomes at least 1.
int32_t chip8_speed_to_ticks(uint32_t persecond) {
  const double ticks = std::round(static_cast<double>(persecond) / 25.0);
  if (ticks < 1.0) return 1;
  return ticks > 2147483647.0 ? 2147483647 : static_cast<int32_t>(ticks);
}

void chip8_resolveswitches() {
  const Chip8Profile &p = chip8.chip_profile;
  Chip8Switches &s = chip8.chip_switches;
  const bool vip = chip8settings.chip_emulationmode == 1;
  // The settings word as the step reads it: this variant at debug level 0.
  const int32_t word[2] = {chip8settings.chip_emulationmode, 0};
  std::memcpy(&s.settingsword, word, sizeof s.settingsword);
  s.variant = chip8settings.chip_emulationmode;
  // DESIGNED resolves by variant: the VIP variant shifts VY, and the SuperChip variant shifts VX
  // in place.
  s.shiftvy = p.shift == DES ? vip : p.shift == OFF;
  s.keepindex = (p.loadstore == DES ? (vip ? OFF : ON) : p.loadstore) == ON;
  s.incrementx = p.incrementx == ON;
  // A designed vblank waits on every draw on VIP only, and never sets waitlores.
  s.waitalways = p.vblank == DES ? vip : p.vblank == ON;
  s.waitlores = p.vblank == LORES;
  s.logic = p.logic == ON;
  s.jump = p.jump == ON;
  s.flags = p.flags == ON;
  s.resclear = p.resclear == ON;
  s.flatmemory = p.flatmemory == ON;
  s.timer60 = p.timer60 == ON;
  s.xo = p.platform == CHIP8_PLATFORM_XOCHIP;
  s.halfscroll = p.halfscroll == ON && !s.xo;
  // Sprites take the clip-or-wrap path whenever wrap is explicitly on or off, or halfscroll forces
  // it. Only a designed wrap leaves the designed run-on drawing.
  s.edges = p.wrap != DES || s.halfscroll;
  s.plaindraw = !s.xo && !s.edges;
  s.drawwait = s.waitalways || s.waitlores;
  // The timer plan is dropped here. The step is chosen last because chip8_faststep reads every
  // flag set above.
  s.timerspan = 0;  // the next instruction updates the 60 Hz timers and plans anew
  s.timerspeed = -1;
  s.step = chip8_faststep(s);
}

void chip8_applyprofile(const Chip8Profile &p) {
  Chip8Machine &m = chip8;
  m.chip_profile = p;
  // The variant is set before resolving because chip8_resolveswitches reads it. Other platforms
  // keep the current variant.
  if (p.platform == CHIP8_PLATFORM_SCHIP) chip8settings.chip_emulationmode = 0;
  if (p.platform == CHIP8_PLATFORM_VIP) chip8settings.chip_emulationmode = 1;
  chip8_resolveswitches();
  // A zero or negative speed gets 50.
  m.chip_ticksperframe = p.ticksperframe > 0 ? p.ticksperframe : 50;
  // The 256 font bytes land at addresses 0x000..0x0FF. For example, address 0 maps to
  // program-memory offset (0 - 0x200) & 0xFFFFF = 0xFFE00.
  if (p.flatmemory == ON)
    for (uint32_t k = 0; k < 256; k++) chip8_memwrite(chip8_flatoffset(CHIP8_FLATFONTADDRESS + k), chip_characters[k]);
  chip8xo_installfont();
}
