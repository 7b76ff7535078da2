// A watcher of every key event the driver reports (the session recorder uses it). It is called
// from ZVL_ll_keydown and ZVL_ll_keyup, on whichever thread the driver handles its events (the UI
// thread in the window), after the shared key state has been written.
#pragma once

#include <atomic>
#include <cstdint>

using ZVL_KeyWatcher = void (*)(uint32_t vk, int down);
extern std::atomic<ZVL_KeyWatcher> ZVL_ll_keywatcher;  // null: nobody watches
