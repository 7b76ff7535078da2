// Selection screen. Each listing pass reads the browsing directory; each frame draws the
// background, then the title and rows on an overlay that is added onto the screen, and handles
// the held cursor keys with a repeat delay of 4 frames. Entering a directory starts a new pass.
// A directory with nothing to pick or enter shows a line saying so below its "..".
#include "corefile/resbrowser.h"

#include <cstdlib>
#include <cstring>

#include "corefile/corefile.h"
#include "graphics/draw.h"
#include "graphics/primitives.h"
#include "hw_common/input.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"
#include "runtime/coremem.h"

int32_t resbrowser_lastchoice = 0;

namespace {

constexpr int kRepeatDelay = 4;
constexpr uint32_t kBarColour = 0x003040;
constexpr const char *kNoPrograms = "no programs here";

void draw_frame(ZVL_Bitmap background, ZVL_Bitmap overlay, const ZVL_Font &font,
                const ZVL_Font &selfont, int sel, int top, int rows) {
  ZVL_Bitmap screen = ZVL_screenbitmap;
  if (background.width < screen.width || background.height < screen.height) ZVL_ClearBitmap(screen);
  if (background.data)
    ZVL_DrawBitmap((screen.width - background.width) >> 1, (screen.height - background.height) >> 1,
                   background, screen);
  ZVL_ClearBitmap(overlay);
  ZVL_DrawCenteredText(8, selfont, overlay, "SELECT FILE:");
  int y = 24;
  int k = 0;
  for (; k < rows; ++k) {
    const int p = top + k;
    if (p < 0 || p >= corefile_numfiles) break;
    if (p == sel) {
      ZVL_DrawFilledBox(0, y - 1, overlay.width, font.height - 1, kBarColour, overlay);
      ZVL_DrawCenteredText(y, selfont, overlay, "%s", corefile_filelist[p].display);
    } else {
      ZVL_DrawCenteredText(y, font, overlay, "%s", corefile_filelist[p].display);
    }
    y += font.height;
  }
  // A folder with nothing to pick or enter says so on the row after its entries (its "..").
  bool empty = true;
  for (int p = 0; p < corefile_numfiles && empty; ++p) {
    const COREDIRENTRY &e = corefile_filelist[p];
    empty = e.isdir != 0 && e.name != nullptr && std::strcmp(e.name, "..") == 0;
  }
  if (empty && k < rows) ZVL_DrawCenteredText(y, font, overlay, "%s", kNoPrograms);
  ZVL_DrawBlendBitmap(0, 0, overlay, screen, 2);
  ZVL_SwapBuffers();
}

}  // namespace

char *BrowseResource(const char *pattern, ZVL_Bitmap background, ZVL_Font font, ZVL_Font selfont) {
  ZVL_Bitmap overlay;
  ZVL_CreateBitmap(ZVL_screenbitmap.width, ZVL_screenbitmap.height, &overlay);
  char *result = static_cast<char *>(wrap_malloc(256));
  if (result) result[0] = '\0';
  // A font without glyphs (height 0) would give no rows; one pixel keeps the list usable.
  const int pitch = font.height > 0 ? font.height : 1;
  for (;;) {
    corefile_readdir(pattern);
    const int rows = (overlay.height - 24) / pitch;
    int sel = resbrowser_lastchoice;
    if (sel >= corefile_numfiles) sel = corefile_numfiles > 0 ? corefile_numfiles - 1 : 0;
    int top = sel >= rows ? sel : 0;
    int delay = 0;
    bool accepted = false;
    while (!accepted) {
      if (ZVL_ll_droppedfilepending()) {
        // A file dropped on the window is taken instead of a choice; the list keeps its place.
        resbrowser_lastchoice = sel;
        ZVL_DeleteBitmap(&overlay);
        if (result) wrap_free(result);
        return nullptr;
      }
      ZVL_WaitRefresh();
      draw_frame(background, overlay, font, selfont, sel, top, rows);
      uint32_t held = 0;
      ZVL_GetKeys(&held, nullptr);
      if (delay == 0) {
        if (held & ZVL_KEY_ESCAPE) std::exit(1);
        // An empty listing has nothing to accept.
        if ((held & (ZVL_KEY_SPACE | ZVL_KEY_RETURN)) && corefile_numfiles > 0) accepted = true;
        if (held & ZVL_KEY_UP) {
          if (sel > 0) --sel;
          if (sel < top) --top;
          delay = kRepeatDelay;
        }
        if (held & ZVL_KEY_DOWN) {
          if (sel < corefile_numfiles - 1) ++sel;
          if (sel >= top + rows - 1 && corefile_numfiles > rows) ++top;
          delay = kRepeatDelay;
        }
      }
      if (delay > 0) --delay;
    }
    for (;;) {
      uint32_t held = 0;
      ZVL_GetKeys(&held, nullptr);
      if (held == 0) break;
      ZVL_ll_poll_pause();
    }
    resbrowser_lastchoice = sel;
    const COREDIRENTRY &entry = corefile_filelist[sel];
    if (!entry.isdir) {
      if (result) {
        std::strncpy(result, entry.name ? entry.name : "", 255);
        result[255] = '\0';
      }
      break;
    }
    corefile_chdir(entry.name);
    resbrowser_lastchoice = 0;
  }
  ZVL_DeleteBitmap(&overlay);
  return result;
}
