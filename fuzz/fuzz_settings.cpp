// Fuzz target for the settings reader: any bytes are parsed; whatever was accepted, once written
// out, must read back to the same text (nothing is lost or changed by a second save).
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > SETTINGS_FILE_MAX) return 0;
  settings_reset();
  if (settings_parse("fuzz", data, size)) {
    const std::string first = settings_format();
    const int bad = settings.badentries;
    if (!settings_parse("fuzz", reinterpret_cast<const uint8_t *>(first.data()), first.size()))
      __builtin_trap();
    if (settings_format() != first || settings.badentries != bad) __builtin_trap();
  }
  settings_reset();
  return 0;
}
