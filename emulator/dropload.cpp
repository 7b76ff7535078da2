// Loading a file dropped on the window. The driver keeps the path in the host layer; the frame
// loop asks coremain_dropready() once a frame, which takes and checks it, and the program loop
// then loads it the way a program named on the command line is loaded.
#include "emulator/dropload.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "corefile/corefile.h"
#include "corefile/resbrowser.h"
#include "emulator/main.h"
#include "hw_common/zvl_ll.h"

namespace {

struct DropLoad {
  char path[ZVL_DROPPATH_MAX] = {};
  bool ready = false;  // path holds a checked file not yet loaded
};
DropLoad dropload;

bool readable_file(const char *path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

int coremain_dropready() {
  if (dropload.ready) return 1;
  if (!ZVL_ll_droppedfilepending()) return 0;
  if (!ZVL_ll_takedroppedfile(dropload.path, sizeof dropload.path)) return 0;
  if (!readable_file(dropload.path)) {
    std::fprintf(stderr, "tellarix: the dropped '%s' is not a program file that can be read\n", dropload.path);
    return 0;
  }
  dropload.ready = true;
  return 1;
}

int coremain_loaddropped() {
  if (!coremain_dropready()) return 0;
  dropload.ready = false;
  const std::filesystem::path path(dropload.path);
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  corefile_mountfolder(folder.c_str());
  resbrowser_lastchoice = 0;  // a new folder: the list starts at its top
  if (!coremain_loadprogram(path.filename().string().c_str())) {
    std::fprintf(stderr, "tellarix: the dropped program '%s' could not be loaded\n", dropload.path);
    return 0;
  }
  // Once it is left, the list shows its folder with it selected, as if it had been picked there.
  resbrowser_preselect(path.filename().string().c_str());
  return 1;
}

void coremain_dropreset() { dropload = DropLoad{}; }
