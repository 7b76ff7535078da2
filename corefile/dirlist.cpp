// The directory listing of the mounted source: one browsing directory at a time, listed as its
// subdirectories (".." first when not at the root) and then its files with a given extension in
// any case, each group sorted by name. Directories are derived from the "/" in the stored file names, so
// a resource image and a mounted directory list alike. The listing storage is made by the mount
// (room for every file plus "..") and rebuilt in place by each listing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corefile/corefile.h"
#include "corefile/corefile_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

COREDIRENTRY *corefile_filelist = nullptr;
int32_t corefile_numfiles = 0;

namespace {

constexpr int kPathBuf = 256;  // the browsing directory: 255 characters + NUL
constexpr int kMaxDirs = 256;  // directory names collected by one listing

struct ListingState {
  char corefile_localpath[kPathBuf] = "/";
  char *corefile_dirnames[kMaxDirs] = {};
  int32_t corefile_numdirs = 0;
  uint32_t capacity = 0;  // entries corefile_filelist has room for
};

ListingState g_list;

char *copy_text(const char *s, size_t n) {
  char *copy = static_cast<char *>(wrap_malloc(n + 1));
  if (copy != nullptr) {
    std::memcpy(copy, s, n);
    copy[n] = '\0';
  }
  return copy;
}

void clear_entries() {
  for (uint32_t i = 0; i < g_list.capacity; ++i) {
    COREDIRENTRY &e = corefile_filelist[i];
    if (e.display != nullptr) wrap_free(e.display);
    if (e.name != nullptr) wrap_free(e.name);
    e = COREDIRENTRY{};
  }
  corefile_numfiles = 0;
}

void clear_dirnames() {
  for (int32_t i = 0; i < g_list.corefile_numdirs; ++i) wrap_free(g_list.corefile_dirnames[i]);
  g_list.corefile_numdirs = 0;
}

// Equal texts regardless of the case of ASCII letters: program files are named in any case, as
// on the file systems the programs come from (PONG.CH8 and pong.ch8 are both listed for *.ch8).
bool same_text_nocase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca + 0x20);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb + 0x20);
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

bool entry_before(const COREDIRENTRY &a, const COREDIRENTRY &b) {
  return corefile_namecompare(a.display, b.display) < 0;
}

}  // namespace

int corefile_namecompare(const char *a, const char *b) {
  for (size_t i = 0;; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 0x20;
    if (cb >= 'A' && cb <= 'Z') cb += 0x20;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) break;
  }
  return std::strcmp(a, b);
}

void corefile_listing_create(uint32_t numfiles) {
  corefile_listing_release();
  uint32_t count = numfiles + 1;  // ".." besides every file
  corefile_filelist = static_cast<COREDIRENTRY *>(wrap_malloc(count * sizeof(COREDIRENTRY)));
  if (corefile_filelist == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) corefile_filelist[i] = COREDIRENTRY{};
  g_list.capacity = count;
}

void corefile_listing_resize(uint32_t numfiles) {
  char path[kPathBuf];
  std::memcpy(path, g_list.corefile_localpath, kPathBuf);
  corefile_listing_create(numfiles);
  std::memcpy(g_list.corefile_localpath, path, kPathBuf);
}

void corefile_listing_release() {
  if (corefile_filelist != nullptr) {
    clear_entries();
    wrap_free(corefile_filelist);
  }
  clear_dirnames();
  corefile_filelist = nullptr;
  corefile_numfiles = 0;
  g_list.capacity = 0;
  std::strcpy(g_list.corefile_localpath, "/");
}

const char *corefile_getpath() { return g_list.corefile_localpath; }

void corefile_adddir(const char *name) {
  for (int32_t i = 0; i < g_list.corefile_numdirs; ++i)
    if (std::strcmp(g_list.corefile_dirnames[i], name) == 0) return;
  if (g_list.corefile_numdirs == kMaxDirs) {
    _dbg_printf("too many directories, left out: %s\n", name);
    return;
  }
  char *copy = copy_text(name, std::strlen(name));
  if (copy != nullptr) g_list.corefile_dirnames[g_list.corefile_numdirs++] = copy;
}

void corefile_readdir(const char *pattern) {
  // Only the extensions count ("*.ch8;*.8o": either); ".*" or a pattern without one lists every file.
  std::vector<std::string> exts;
  bool every = pattern == nullptr;
  for (const char *part = pattern; part != nullptr && !every;) {
    const char *end = std::strchr(part, ';');
    const std::string piece = end ? std::string(part, end) : std::string(part);
    const size_t dot = piece.rfind('.');
    if (dot == std::string::npos || piece.compare(dot, std::string::npos, ".*") == 0)
      every = true;
    else
      exts.push_back(piece.substr(dot));
    part = end ? end + 1 : nullptr;
  }
  _dbg_printf("extensions = %s\n", every ? ".*" : pattern);
  auto listed = [&](const char *rel, size_t rellen) {
    if (every) return true;
    for (const std::string &ext : exts)
      if (rellen >= ext.size() && same_text_nocase(rel + rellen - ext.size(), ext.c_str())) return true;
    return false;
  };

  clear_entries();
  const char *localpath = g_list.corefile_localpath;
  const bool root = std::strcmp(localpath, "/") == 0 || localpath[0] == '\0';
  if (root) _dbg_printf("dir is root\n");
  // Stored names in the browsing directory's subtree begin with its path after the leading "/".
  const char *prefix = root ? "" : localpath + 1;
  const size_t prefixlen = std::strlen(prefix);

  // A folder mounted level by level is read here, one browsing directory at a time.
  const bool bylevel = corefile_bylevel();
  if (bylevel) corefile_scanlevel(prefix);

  clear_dirnames();
  if (!root) corefile_adddir("..");
  for (uint32_t i = 0; i < corefile_image.numfiles; ++i) {
    const char *stored = corefile_image.names[i];
    if (std::strncmp(stored, prefix, prefixlen) != 0) continue;
    const char *rel = stored + prefixlen;
    const char *slash = std::strchr(rel, '/');
    // Level by level, a directory is kept as its own name with a trailing "/".
    if (slash == nullptr || (slash[1] == '\0' && !bylevel)) continue;
    size_t n = static_cast<size_t>(slash - rel);
    char part[kPathBuf];
    if (n == 0 || n >= sizeof part) continue;
    std::memcpy(part, rel, n);
    part[n] = '\0';
    corefile_adddir(part);
  }

  if (corefile_filelist != nullptr) {
    // ".." stays first, the other directories go in name order.
    const int32_t firstdir = root ? 0 : 1;
    std::sort(g_list.corefile_dirnames + firstdir,
              g_list.corefile_dirnames + g_list.corefile_numdirs,
              [](const char *a, const char *b) { return corefile_namecompare(a, b) < 0; });
    for (int32_t d = 0; d < g_list.corefile_numdirs; ++d) {
      if (static_cast<uint32_t>(corefile_numfiles) >= g_list.capacity) break;
      const char *dirname = g_list.corefile_dirnames[d];
      size_t n = std::strlen(dirname);
      COREDIRENTRY &e = corefile_filelist[corefile_numfiles++];
      e.display = static_cast<char *>(wrap_malloc(n + 3));
      if (e.display != nullptr) std::snprintf(e.display, n + 3, "[%s]", dirname);
      e.name = copy_text(dirname, n);
      e.size = 0;
      e.isdir = 1;
    }
  }
  clear_dirnames();

  if (corefile_filelist != nullptr) {
    const int32_t firstfile = corefile_numfiles;
    for (uint32_t i = 0; i < corefile_image.numfiles; ++i) {
      if (static_cast<uint32_t>(corefile_numfiles) >= g_list.capacity) break;
      const char *stored = corefile_image.names[i];
      if (std::strncmp(stored, prefix, prefixlen) != 0) continue;
      const char *rel = stored + prefixlen;
      const size_t rellen = std::strlen(rel);
      const char *slash = std::strchr(rel, '/');
      if (slash != nullptr && (slash[1] != '\0' || bylevel)) continue;
      if (!listed(rel, rellen)) continue;
      COREDIRENTRY &e = corefile_filelist[corefile_numfiles++];
      e.display = copy_text(rel, rellen);
      e.name = copy_text(stored, std::strlen(stored));
      e.size = corefile_entrysize(i);
      e.isdir = 0;
    }
    std::sort(corefile_filelist + firstfile, corefile_filelist + corefile_numfiles, entry_before);
  }
  _dbg_printf("- ReadDIR completed!\n");
}

void corefile_chdir(const char *dir) {
  if (dir == nullptr || std::strcmp(dir, ".") == 0) return;
  char path[2 * kPathBuf + 2];
  std::strcpy(path, g_list.corefile_localpath);
  if (std::strcmp(dir, "..") == 0) {
    // Drop the last level: cut at the separator before the trailing one.
    int len = static_cast<int>(std::strlen(path));
    int i = len - 2;
    while (i >= 0 && path[i] != '/' && path[i] != '\\') --i;
    path[len <= 1 || i < 0 ? 0 : i] = '\0';
  } else {
    const size_t base = (dir[0] == '/' || dir[0] == '\\') ? 0 : std::strlen(path);
    if (base + std::strlen(dir) + 1 >= kPathBuf) {
      _dbg_printf("path too long, not entered: %s\n", dir);
      return;
    }
    std::strcpy(path + base, dir);
  }
  size_t len = std::strlen(path);
  if (len == 0 || path[len - 1] != '/') std::strcpy(path + len, "/");
  std::strcpy(g_list.corefile_localpath, path);
  _dbg_printf("localpath = %s\n", g_list.corefile_localpath);
}
