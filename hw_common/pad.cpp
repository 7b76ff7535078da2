// Keypad keys of game-controller buttons: the default layout, the layout read from a program's
// key hints, and the keypad word of the buttons held.
#include "hw_common/pad.h"

#include <cstring>

namespace {

struct ButtonName {
  const char *name;
  uint32_t bit;
};

// Only these ten names can appear in hints, so with hints taken the shoulders, sticks and Guide
// play nothing.
constexpr ButtonName kButtonNames[] = {
    {"up", ZVL_PAD_UP},   {"down", ZVL_PAD_DOWN}, {"left", ZVL_PAD_LEFT},   {"right", ZVL_PAD_RIGHT},
    {"a", ZVL_PAD_A},     {"b", ZVL_PAD_B},       {"x", ZVL_PAD_X},         {"y", ZVL_PAD_Y},
    {"start", ZVL_PAD_START}, {"back", ZVL_PAD_BACK},
};

constexpr const char *kPlayer2 = "player2";

// Position of the single set bit, the button's column in ZVL_PadKeys::key: ZVL_PAD_UP (1 << 11)
// gives 11.
int bit_index(uint32_t bit) {
  int i = 0;
  while (bit > 1) {
    bit >>= 1;
    ++i;
  }
  return i;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void clear(ZVL_PadKeys *keys) {
  for (auto &pad : keys->key)
    for (auto &key : pad) key = -1;
}

// One NAME=KEY entry of `length` bytes; true when it set a button.
bool take_hint(const char *entry, size_t length, ZVL_PadKeys *keys) {
  // The entry ends at a comma rather than a NUL, so the search stays within `length`.
  const char *eq = static_cast<const char *>(std::memchr(entry, '=', length));
  if (eq == nullptr) return false;
  size_t name_length = static_cast<size_t>(eq - entry);
  const size_t value_length = length - name_length - 1;
  // Exactly one character after '=': "a=10" or "a=" is rejected.
  if (value_length != 1) return false;
  const int key = hex_digit(eq[1]);
  if (key < 0) return false;
  int pad = 0;
  const size_t prefix = std::strlen(kPlayer2);
  // "player2up=5" has name length 9, more than the 7 of the prefix, so it becomes pad 1 with name
  // "up".
  if (name_length > prefix && std::strncmp(entry, kPlayer2, prefix) == 0) {
    pad = 1;
    entry += prefix;
    name_length -= prefix;
  }
  for (const ButtonName &b : kButtonNames)
    if (std::strlen(b.name) == name_length && std::strncmp(entry, b.name, name_length) == 0) {
      // A later hint for the same button overwrites an earlier one, yet both count as taken.
      keys->key[pad][bit_index(b.bit)] = static_cast<int8_t>(key);
      return true;
    }
  return false;
}

}  // namespace

void ZVL_padkeys_default(ZVL_PadKeys *keys) {
  static constexpr struct {
    uint32_t bit;
    int8_t key;
  } kDefault[] = {
      {ZVL_PAD_UP, 0x2},    {ZVL_PAD_DOWN, 0x8},         {ZVL_PAD_LEFT, 0x4},          {ZVL_PAD_RIGHT, 0x6},
      {ZVL_PAD_A, 0x5},     {ZVL_PAD_B, 0x6},            {ZVL_PAD_X, 0x7},             {ZVL_PAD_Y, 0x9},
      {ZVL_PAD_START, 0xF}, {ZVL_PAD_BACK, 0x0},         {ZVL_PAD_LEFTSHOULDER, 0xA}, {ZVL_PAD_RIGHTSHOULDER, 0xB},
  };
  clear(keys);
  for (auto &pad : keys->key)
    for (const auto &d : kDefault) pad[bit_index(d.bit)] = d.key;
}

int ZVL_padkeys_fromhints(const char *hints, ZVL_PadKeys *keys) {
  // Cleared first, so any button the hints do not name plays nothing.
  clear(keys);
  int taken = 0;
  if (hints != nullptr) {
    const char *p = hints;
    for (;;) {
      const char *end = std::strchr(p, ',');
      // An empty entry (",,") or a trailing comma gives a zero length, which take_hint rejects for
      // lacking '='.
      const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
      if (take_hint(p, length, keys)) ++taken;
      if (end == nullptr) break;
      p = end + 1;
    }
  }
  if (taken == 0) ZVL_padkeys_default(keys);
  return taken;
}

uint16_t ZVL_padkeys_keypad(const ZVL_PadKeys &keys, const uint32_t buttons[ZVL_PAD_COUNT]) {
  uint16_t keypad = 0;
  for (int pad = 0; pad < ZVL_PAD_COUNT; ++pad)
    for (int b = 0; b < ZVL_PAD_NUMBUTTONS; ++b)
      if ((buttons[pad] & (1u << b)) && keys.key[pad][b] >= 0) keypad |= static_cast<uint16_t>(1u << keys.key[pad][b]);
  return keypad;
}

uint16_t ZVL_padkeys_read(const ZVL_PadKeys &keys) {
  uint32_t buttons[ZVL_PAD_COUNT];
  // Each ZVL_ll_padread takes that pad's latch, so a tap reaches only the first call after it.
  for (int pad = 0; pad < ZVL_PAD_COUNT; ++pad) buttons[pad] = ZVL_ll_padread(pad);
  return ZVL_padkeys_keypad(keys, buttons);
}
