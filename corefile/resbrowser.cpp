// Selection screen. Each listing pass reads the browsing directory; each frame draws the
// background, then the title and rows on an overlay that is added onto the screen, and handles
// the cursor keys: a press moves one row, a key held past a desktop's repeat delay goes on
// moving. Entering a directory starts a new pass. A directory with nothing to pick or enter
// shows a line saying so below its "..". The bottom row names the highlighted program when the
// program database knows it, and in turn its key help, over as many turns as it takes to show
// all of it; the file is read and hashed once each time the highlight moves, not every frame.
#include "corefile/resbrowser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corefile/corefile.h"
#include "programdb/programdb.h"
#include "graphics/draw.h"
#include "graphics/primitives.h"
#include "hw_common/input.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"
#include "runtime/coremem.h"

int32_t resbrowser_lastchoice = 0;

namespace {
char g_preselect[256] = "";  // stored name to select when the next list is read; "" none
}  // namespace

void resbrowser_preselect(const char *stored) {
  g_preselect[0] = '\0';
  if (stored == nullptr || stored[0] == '\0' || std::strlen(stored) >= sizeof g_preselect) return;
  std::strcpy(g_preselect, stored);
  // The list opens in the entry's own folder.
  const char *slash = std::strrchr(stored, '/');
  std::string folder = "/";
  if (slash != nullptr) folder.append(stored, static_cast<size_t>(slash - stored));
  corefile_chdir(folder.c_str());
}

namespace {

constexpr uint32_t kBarColour = 0x003040;
constexpr const char *kNoPrograms = "no programs here";

// The information line's room; the text drawing cuts at 260 bytes anyway.
constexpr size_t kInfoSize = 256;
constexpr int kInfoTurn = 100;  // frames the title or the key help stays on the line

// Pixels the font takes for the first n characters of text, as ZVL_DrawText advances.
int text_width(const ZVL_Font &font, const char *text, size_t n) {
  int w = 0;
  for (size_t i = 0; i < n && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int k = c >= 32 && c <= 124 ? c - 31 : 0;
    w += font.glyphwidth[k] + font.spacing;
  }
  return w;
}

// Cuts text in place to fit the width, ending it with "..." where it was cut.
void fit_text(const ZVL_Font &font, char *text, int width) {
  size_t n = std::strlen(text);
  if (text_width(font, text, n) <= width) return;
  const int dots = text_width(font, "...", 3);
  while (n > 0 && text_width(font, text, n) + dots > width) --n;
  if (n + 4 > kInfoSize) n = kInfoSize - 4;
  std::memcpy(text + n, "...", 4);
}

void draw_frame(ZVL_Bitmap background, ZVL_Bitmap overlay, const ZVL_Font &font,
                const ZVL_Font &selfont, int sel, int top, int rows, char *info) {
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
  // The information line on the row kept free at the bottom.
  if (info[0] != '\0' && font.height > 0) {
    fit_text(font, info, overlay.width);
    ZVL_DrawCenteredText(overlay.height - font.height, font, overlay, "%s", info);
  }
  ZVL_DrawBlendBitmap(0, 0, overlay, screen, 2);
  ZVL_SwapBuffers();
}

}  // namespace

bool resbrowser_repeatmove(int frames) {
  if (frames == 0) return true;
  return frames >= RESBROWSER_REPEATDELAY && (frames - RESBROWSER_REPEATDELAY) % RESBROWSER_REPEATEVERY == 0;
}

namespace {

// Greedy pages of the pieces of text between separators; continuation pages start with prefix.
void add_pages(const ZVL_Font &font, const std::string &text, const std::string &separator,
               const std::string &prefix, int width, std::vector<std::string> *pages) {
  if (text.empty()) return;
  std::vector<std::string> pieces;
  size_t at = 0;
  for (;;) {
    const size_t next = text.find(separator, at);
    pieces.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + separator.size();
  }
  auto fits = [&](const std::string &t) { return text_width(font, t.c_str(), t.size()) <= width; };
  std::string page;
  for (const std::string &piece : pieces) {
    if (piece.empty()) continue;
    if (page.empty()) {
      page = piece;
    } else if (fits(page + separator + piece)) {
      page += separator + piece;
    } else {
      pages->push_back(page);
      page = prefix + piece;
    }
  }
  if (!page.empty()) pages->push_back(page);
}

}  // namespace

std::vector<std::string> resbrowser_infopages(const ZVL_Font &font, const std::string &title, const std::string &keys,
                                              int width) {
  std::vector<std::string> pages;
  add_pages(font, title, " ", "", width, &pages);
  // The key help: "keys up:W  down:S ..." between its items, each page saying what it is.
  const std::string prefix = keys.rfind("keys ", 0) == 0 ? "keys " : "";
  add_pages(font, keys, "  ", prefix, width, &pages);
  // A piece wider than the line on its own is cut where it must be.
  for (std::string &page : pages) {
    char text[kInfoSize];
    std::snprintf(text, sizeof text, "%s", page.c_str());
    fit_text(font, text, width);
    page = text;
  }
  return pages;
}

size_t (*resbrowser_keyhelp)(const ProgramDbEntry *entry, char *out, size_t size) = nullptr;
int (*resbrowser_sourceimage)(const char *name, std::vector<uint8_t> *image) = nullptr;

namespace {

// What the program database knows of a listed file's bytes, or null.
const ProgramDbEntry *known_entry(const char *name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  uint8_t sha1[20];
  if (resbrowser_sourceimage != nullptr) {
    std::vector<uint8_t> image;
    const int source = resbrowser_sourceimage(name, &image);
    if (source == 0 || (source > 0 && image.empty())) return nullptr;
    if (source > 0) {
      programdb_sha1(image.data(), image.size(), sha1);
      return programdb_find(sha1);
    }
  }
  COREFILE file;
  if (!corefile_open(name, &file, 0)) return nullptr;
  const int32_t length = file.size;
  if (length <= 0 || length > RESBROWSER_MAXHASHBYTES) {
    corefile_close(&file);
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  corefile_read(bytes.data(), 1, length, &file);
  corefile_close(&file);
  programdb_sha1(bytes.data(), bytes.size(), sha1);
  return programdb_find(sha1);
}

}  // namespace

size_t resbrowser_programinfo(const char *name, char *out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  const ProgramDbEntry *entry = known_entry(name);
  if (entry == nullptr || entry->title == nullptr || entry->title[0] == '\0') return 0;
  const bool authors = entry->authors != nullptr && entry->authors[0] != '\0';
  const int n = std::snprintf(out, size, authors ? "%s by %s" : "%s", entry->title, authors ? entry->authors : "");
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t resbrowser_keyinfo(const char *name, char *out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (resbrowser_keyhelp == nullptr) return 0;
  const ProgramDbEntry *entry = known_entry(name);
  return entry != nullptr ? resbrowser_keyhelp(entry, out, size) : 0;
}

char *BrowseResource(const char *pattern, ZVL_Bitmap background, ZVL_Font font, ZVL_Font selfont) {
  ZVL_Bitmap overlay;
  ZVL_CreateBitmap(ZVL_screenbitmap.width, ZVL_screenbitmap.height, &overlay);
  char *result = static_cast<char *>(wrap_malloc(256));
  if (result) result[0] = '\0';
  // A font without glyphs (height 0) would give no rows; one pixel keeps the list usable.
  const int pitch = font.height > 0 ? font.height : 1;
  for (;;) {
    corefile_readdir(pattern);
    // The bottom row is kept for the information line.
    int rows = (overlay.height - 24) / pitch - 1;
    if (rows < 1) rows = 1;
    int sel = resbrowser_lastchoice;
    if (g_preselect[0] != '\0') {
      for (int i = 0; i < corefile_numfiles; ++i)
        if (!corefile_filelist[i].isdir && corefile_filelist[i].name != nullptr &&
            std::strcmp(corefile_filelist[i].name, g_preselect) == 0)
          sel = i;
      g_preselect[0] = '\0';
    }
    if (sel >= corefile_numfiles) sel = corefile_numfiles > 0 ? corefile_numfiles - 1 : 0;
    int top = sel >= rows ? sel : 0;
    uint32_t lastmoving = 0;  // the cursor keys held in the last frame
    int heldframes = 0;       // frames they have been held
    bool accepted = false;
    int infosel = -1;  // the entry the information line was made for
    char info[kInfoSize] = "";
    char keys[kInfoSize] = "";  // its key help, shown in turn with the title
    char shown[kInfoSize] = "";
    std::vector<std::string> pages;
    int infoframes = 0;
    while (!accepted) {
      if (ZVL_ll_droppedfilepending()) {
        // A file dropped on the window is taken instead of a choice; the list keeps its place.
        resbrowser_lastchoice = sel;
        ZVL_DeleteBitmap(&overlay);
        if (result) wrap_free(result);
        return nullptr;
      }
      ZVL_WaitRefresh();
      if (sel != infosel) {
        infosel = sel;
        info[0] = '\0';
        keys[0] = '\0';
        infoframes = 0;
        if (sel >= 0 && sel < corefile_numfiles && !corefile_filelist[sel].isdir) {
          resbrowser_programinfo(corefile_filelist[sel].name, info, sizeof info);
          resbrowser_keyinfo(corefile_filelist[sel].name, keys, sizeof keys);
        }
        pages = resbrowser_infopages(font, info, keys, overlay.width - 4);
        // With TELLARIX_STATS set the highlight's moves are reported (the window tests wait for them).
        if (std::getenv("TELLARIX_STATS") != nullptr && sel >= 0 && sel < corefile_numfiles)
          std::fprintf(stderr, "tellarix: list at row %d (%s)\n", sel,
                       corefile_filelist[sel].name != nullptr ? corefile_filelist[sel].name : "");
      }
      // The title and the pages of the key help take turns on the line, two seconds each.
      shown[0] = '\0';
      if (!pages.empty()) {
        const std::string &page = pages[static_cast<size_t>(infoframes / kInfoTurn) % pages.size()];
        std::snprintf(shown, sizeof shown, "%s", page.c_str());
      }
      ++infoframes;
      draw_frame(background, overlay, font, selfont, sel, top, rows, shown);
      uint32_t held = 0;
      ZVL_GetKeys(&held, nullptr);
      // Presses of keys the list does not read (a program's hot keys) age here as in a program's
      // frames, so they do not all fire at once when the chosen program starts.
      ZVL_input_agepresses();
      if (held & ZVL_KEY_ESCAPE) std::exit(1);
      // An empty listing has nothing to accept.
      if ((held & (ZVL_KEY_SPACE | ZVL_KEY_RETURN)) && corefile_numfiles > 0) accepted = true;
      // A cursor key (or another combination of them) newly down moves at once; held on, it
      // repeats only after the repeat delay.
      const uint32_t moving = held & (ZVL_KEY_UP | ZVL_KEY_DOWN);
      if (moving != lastmoving) heldframes = 0;
      lastmoving = moving;
      if (moving != 0 && resbrowser_repeatmove(heldframes)) {
        if (moving & ZVL_KEY_UP) {
          if (sel > 0) --sel;
          if (sel < top) --top;
        }
        if (moving & ZVL_KEY_DOWN) {
          if (sel < corefile_numfiles - 1) ++sel;
          if (sel >= top + rows - 1 && corefile_numfiles > rows) ++top;
        }
      }
      if (moving != 0 && heldframes < RESBROWSER_REPEATDELAY + RESBROWSER_REPEATEVERY * 1000) ++heldframes;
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
