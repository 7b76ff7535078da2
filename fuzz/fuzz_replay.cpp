// Fuzz target for the key recording reader: any bytes are refused or read into events that, once
// written out again, read back to the same events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<HeadlessKeyEvent> events, again;
  std::string why;
  if (!player_parsereplay("fuzz", data, size, &events, &why)) return 0;
  const std::string text = player_formatkeys(events);
  if (!player_parsereplay("fuzz", reinterpret_cast<const uint8_t *>(text.data()), text.size(), &again, &why))
    __builtin_trap();
  if (again.size() != events.size()) __builtin_trap();
  for (size_t i = 0; i < events.size(); ++i)
    if (again[i].frame != events[i].frame || again[i].vk != events[i].vk || again[i].down != events[i].down ||
        again[i].ms != events[i].ms || again[i].value != events[i].value)
      __builtin_trap();
  return 0;
}
