// The host key vocabulary: one table of named keys, the rules for letters, digits and F1..F12,
// the 0xNN form every key code has, and the controller buttons PAD1.A .. PAD2.RIGHT. Reading and
// writing both walk the same table, so whatever a name is written as reads back as the same code.
#include "hw_common/keynames.h"

#include <cctype>
#include <cstdio>
#include <iterator>

namespace {

constexpr KeyName kKeys[] = {
    {0x26, "UP", "Up"},
    {0x28, "DOWN", "Down"},
    {0x25, "LEFT", "Left"},
    {0x27, "RIGHT", "Right"},
    {0x20, "SPACE", "Space"},
    {0x0D, "RETURN", "Return"},
    {0x1B, "ESCAPE", "Escape"},
    {0x08, "BACKSPACE", "Backspace"},
    {0x11, "CTRL", "Ctrl"},
    {0x10, "SHIFT", "Shift"},
    {0x12, "ALT", "Alt"},
    // Hot keys that key scripts name by code.
    {0x09, nullptr, "Tab"},
    {0x2D, nullptr, "Insert"},
    {0x2E, nullptr, "Delete"},
    {0x24, nullptr, "Home"},
    {0x23, nullptr, "End"},
    {0x21, nullptr, "Page Up"},
    {0x22, nullptr, "Page Down"},
    {0xDC, nullptr, "\\"},
};

constexpr const char *kPadButtons[KEYNAMES_PADBUTTONS] = {
    "A",     "B",     "X",         "Y",          "BACK",         "GUIDE",         "START", "LEFTSTICK",
    "RIGHTSTICK", "LEFTSHOULDER", "RIGHTSHOULDER", "UP", "DOWN", "LEFT", "RIGHT"};

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool same(std::string_view a, const char *b, bool anycase) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if ((anycase ? upper(a[i]) : a[i]) != b[i]) return false;
  return i == a.size() && b[i] == '\0';
}

bool is_pad(uint32_t code) {
  return code >= KEYNAMES_PAD && code < KEYNAMES_PAD + 32 && (code & 15) < KEYNAMES_PADBUTTONS;
}

}  // namespace

const KeyName *keynames_table(size_t *count) {
  *count = std::size(kKeys);
  return kKeys;
}

uint32_t keynames_code(std::string_view name, bool anycase, bool pads) {
  if (name.size() == 1) {
    const char c = anycase ? upper(name[0]) : name[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<uint8_t>(c);
    return 0;
  }
  for (const KeyName &k : kKeys)
    if (k.name != nullptr && same(name, k.name, anycase)) return k.code;
  // F1..F12 (F01 too): the digits after the F.
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || (anycase && name[0] == 'f'))) {
    uint32_t n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
      n = n * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    return n >= 1 && n <= 12 ? 0x70 + n - 1 : 0;
  }
  // 0x and one to four hex digits; the x in either case.
  if (name.size() >= 3 && name.size() <= 6 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    uint32_t v = 0;
    for (size_t i = 2; i < name.size(); ++i) {
      const char c = upper(name[i]);
      if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
      v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return v <= 0xFF ? v : 0;  // 0x00 is no key
  }
  // PAD1.A .. PAD2.RIGHT
  if (pads && name.size() > 5 && same(name.substr(0, 3), "PAD", anycase) && (name[3] == '1' || name[3] == '2') &&
      name[4] == '.') {
    for (uint32_t b = 0; b < KEYNAMES_PADBUTTONS; ++b)
      if (same(name.substr(5), kPadButtons[b], anycase))
        return KEYNAMES_PAD + static_cast<uint32_t>(name[3] - '1') * 16 + b;
  }
  return 0;
}

std::string keynames_name(uint32_t code) {
  char text[24];
  if (is_pad(code)) {
    std::snprintf(text, sizeof text, "PAD%u.%s", 1 + ((code - KEYNAMES_PAD) >> 4), kPadButtons[code & 15]);
    return text;
  }
  if (code == 0 || code > 0xFF) return "";
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, static_cast<char>(code));
  for (const KeyName &k : kKeys)
    if (k.code == code && k.name != nullptr) return k.name;
  if (code >= 0x70 && code <= 0x7B)
    std::snprintf(text, sizeof text, "F%u", code - 0x70 + 1);
  else
    std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

std::string keynames_label(uint32_t code) {
  for (const KeyName &k : kKeys)
    if (k.code == code) return k.label;
  return keynames_name(code);
}
