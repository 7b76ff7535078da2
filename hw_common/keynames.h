// The host key vocabulary: the one table of the keys and controller buttons that settings files,
// key scripts, recordings and help lines name. Codes are Windows virtual-key codes (1..0xFF), or
// KEYNAMES_PAD + pad * 16 + button for a game controller's button (pad 0 or 1, the ZVL_PAD_ bit
// number). Every key code 1..0xFF has a name: its own (A, 7, UP, F12 ...) or its code as 0xNN.
// A module of its own so that the settings, the headless driver and the player can share it
// without taking in the rest of the hardware layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t KEYNAMES_PAD = 0x100;     // + pad * 16 + button bit number
constexpr uint32_t KEYNAMES_PADBUTTONS = 15;  // buttons a pad has (the ZVL_PAD_ bits)

// One named key. Letters, digits and F1..F12 follow their rule and are not listed.
struct KeyName {
  uint32_t code;
  const char *name;   // as settings, key scripts and recordings write it; null: written as 0xNN
  const char *label;  // as help lines show it
};

// The listed keys, in the order people read them.
const KeyName *keynames_table(size_t *count);

// The code a name stands for, 0 when it is no key. Names are spelt as keynames_name writes them,
// or a key's code as 0x followed by one to four hex digits (0x26, 0x0026). With anycase a name in
// any letter case counts (what a person types into the settings file); without it only the exact
// spelling (key scripts and recordings). Controller buttons are read only when pads is true.
uint32_t keynames_code(std::string_view name, bool anycase = false, bool pads = false);
// The name of a code as keynames_code reads it back; "" for 0 and codes that are no key.
std::string keynames_name(uint32_t code);
// The name of a code as a help line shows it to people ("Page Up", "Backspace", "F1", "\\");
// "" for 0 and codes that are no key.
std::string keynames_label(uint32_t code);
