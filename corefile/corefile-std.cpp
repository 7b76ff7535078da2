// The file layer: one mounted source at a time, either a resource image ("CORE" magic, read
// through one shared stdio file) or a directory of loose files, and stream-like calls on a handle
// record the caller owns. The image directory is checked as a whole through a bounded cursor
// before anything of it is kept; the directory scan walks the mounted tree once, by full paths,
// without touching the process's working directory. Names given to an open never leave the
// mounted directory. All memory goes through the accounting allocator, all messages through the
// debug print.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "corefile/corefile.h"
#include "corefile/corefile_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

int32_t corefile_mounttype = 0;
COREIMAGE corefile_image;

namespace {

constexpr int kNameBuf = 256;  // curDir, curFile and every recorded name: 255 characters + NUL

struct DirId {
  dev_t dev;
  ino_t ino;
};

struct CorefileState {
  FILE *g_fp = nullptr;             // image mode: the shared image file
  uint8_t *membuf = nullptr;        // memory mount: the bytes behind g_fp
  const char *mountname = nullptr;  // during a mount: the name that refusals report
  char curDir[kNameBuf] = {};       // relative path of the directory being scanned, "a/b/" form
  int32_t diroffset = 0;            // valid bytes in curDir
  char curFile[kNameBuf] = {};      // relative path of the file being recorded
  int32_t copylength = 0;           // path bytes recorded by the scan
  int32_t curfile = 0;              // files seen by the scan
  uint32_t capacity = 0;            // entries corefile_image.names can take during a storing scan
  char *scanpath = nullptr;         // during a scan: mounted path + "/" + curDir + entry name
  size_t scanrootlen = 0;           // length of the mounted path + "/" in scanpath
  char *rootreal = nullptr;         // during a scan: the mounted directory's canonical path
  // Every directory a scan has entered, so that none is entered twice: links round in a circle
  // or many links to one directory cost one visit, not one per path that leads there.
  DirId *visited = nullptr;
  size_t numvisited = 0;
  size_t visitedroom = 0;
  bool bylevel = false;  // directory read one level at a time, as the listing enters it
};

CorefileState g_core;

// Bounded little-endian reader over bytes in memory: reads past the end give 0 and set the
// sticky overrun flag.
struct Cursor {
  const uint8_t *data;
  size_t size;
  size_t pos = 0;
  bool overrun = false;

  size_t remaining() const { return size - pos; }
  uint32_t u32() {
    if (remaining() < 4) {
      overrun = true;
      pos = size;
      return 0;
    }
    const uint8_t *p = data + pos;
    pos += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  const uint8_t *bytes(size_t n) {
    if (remaining() < n) {
      overrun = true;
      pos = size;
      return nullptr;
    }
    const uint8_t *p = data + pos;
    pos += n;
    return p;
  }
};

char lower_byte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

int32_t wrap_add(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

char *copy_string(const char *s) {
  size_t n = std::strlen(s) + 1;
  char *copy = static_cast<char *>(wrap_malloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

// Releases the file names and positions of the mounted source, keeping the listing.
void release_names() {
  if (corefile_image.names != nullptr) {
    for (uint32_t i = 0; i < corefile_image.numfiles; ++i)
      if (corefile_image.names[i] != nullptr) wrap_free(corefile_image.names[i]);
    wrap_free(corefile_image.names);
  }
  if (corefile_image.offsets != nullptr) wrap_free(corefile_image.offsets);
  if (corefile_image.hashes != nullptr) wrap_free(corefile_image.hashes);
  corefile_image.names = nullptr;
  corefile_image.offsets = nullptr;
  corefile_image.hashes = nullptr;
  corefile_image.romsize = 0;
  corefile_image.numfiles = 0;
}

// Releases the directory of the mounted source and the listing, keeping the source itself.
void release_description() {
  release_names();
  corefile_listing_release();
}

// Releases everything the current mount holds: the description, the shared image file or the
// copied directory name. The mount type is left as it is.
void release_mount() {
  release_description();
  if (g_core.g_fp != nullptr) std::fclose(g_core.g_fp);
  g_core.g_fp = nullptr;
  if (g_core.membuf != nullptr) wrap_free(g_core.membuf);
  g_core.membuf = nullptr;
  if (corefile_mounttype == 2 && corefile_image.data != nullptr) wrap_free(corefile_image.data);
  corefile_image.data = nullptr;
  g_core.bylevel = false;
}

// Allocates the three per-file arrays with n entries, cleared.
bool alloc_arrays(uint32_t n) {
  size_t count = n == 0 ? 1 : n;
  corefile_image.offsets = static_cast<uint32_t *>(wrap_malloc(count * sizeof(uint32_t)));
  corefile_image.names = static_cast<char **>(wrap_malloc(count * sizeof(char *)));
  corefile_image.hashes = static_cast<int32_t *>(wrap_malloc(count * sizeof(int32_t)));
  if (corefile_image.offsets == nullptr || corefile_image.names == nullptr ||
      corefile_image.hashes == nullptr)
    return false;
  wrap_memclr(corefile_image.offsets, count * sizeof(uint32_t));
  wrap_memclr(corefile_image.names, count * sizeof(char *));
  wrap_memclr(corefile_image.hashes, count * sizeof(int32_t));
  return true;
}

const char *mount_label() { return g_core.mountname != nullptr ? g_core.mountname : "(image)"; }

// Parses the image directory from the bytes of the file from the magic (at absolute position
// base) to the end of the file (absolute position filesize). The magic is already checked.
// Refuses the whole image when any count, length or position does not fit the file.
bool parse_directory(const uint8_t *bytes, size_t n, uint32_t base, uint32_t filesize) {
  Cursor cur{bytes, n};
  cur.bytes(4);
  uint32_t numfiles = cur.u32();
  uint32_t romsize = cur.u32();
  if (cur.overrun) {
    _dbg_printf("invalid resource image (header cut short): %s\n", mount_label());
    return false;
  }
  _dbg_printf("numfiles: %d\n", static_cast<int>(numfiles));
  _dbg_printf("romsize: %d\n", static_cast<int>(romsize));
  // Every entry takes at least 12 bytes (name length, hash, offset).
  if (numfiles > cur.remaining() / 12) {
    _dbg_printf("invalid resource image (%u entries do not fit the file): %s\n", numfiles,
                mount_label());
    return false;
  }
  if (!alloc_arrays(numfiles)) return false;
  corefile_image.numfiles =
      numfiles;  // names[] is cleared, so a partial directory releases cleanly
  corefile_image.romsize = romsize;
  for (uint32_t i = 0; i < numfiles; ++i) {
    uint32_t namelen = cur.u32();
    int32_t hash = static_cast<int32_t>(cur.u32());
    if (cur.overrun || cur.remaining() < 4 || namelen > cur.remaining() - 4) {
      _dbg_printf("invalid resource image (entry %u runs past the end): %s\n", i, mount_label());
      return false;
    }
    const uint8_t *name = cur.bytes(namelen);
    char *copy = static_cast<char *>(wrap_malloc(static_cast<size_t>(namelen) + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, name, namelen);
    copy[namelen] = '\0';
    corefile_image.names[i] = copy;
    corefile_image.hashes[i] = hash;
    corefile_image.offsets[i] = cur.u32();
  }
  // Data follows the directory, entries ascending, the last one ending at romsize in the file.
  uint64_t dirend = static_cast<uint64_t>(base) + cur.pos;
  uint64_t previous = dirend;
  for (uint32_t i = 0; i < numfiles; ++i) {
    if (corefile_image.offsets[i] < previous) {
      _dbg_printf("invalid resource image (entry %u has a bad offset): %s\n", i, mount_label());
      return false;
    }
    previous = corefile_image.offsets[i];
  }
  if (romsize < previous || romsize > filesize) {
    _dbg_printf("invalid resource image (data size %u does not fit the file): %s\n", romsize,
                mount_label());
    return false;
  }
  return true;
}

// Image mode: reads the directory at the shared file's current position.
bool read_image_header() {
  FILE *f = g_core.g_fp;
  if (f == nullptr) return false;
  long base = std::ftell(f);
  char magic[4] = {};
  if (base < 0 || std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "CORE", 4) != 0)
    return false;
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  long end = std::ftell(f);
  if (end < base || end > INT32_MAX) {
    _dbg_printf("invalid resource image (file too large): %s\n", mount_label());
    return false;
  }
  size_t n = static_cast<size_t>(end - base);
  uint8_t *bytes = static_cast<uint8_t *>(wrap_malloc(n));
  if (bytes == nullptr) return false;
  bool ok = std::fseek(f, base, SEEK_SET) == 0 && std::fread(bytes, 1, n, f) == n;
  if (!ok) _dbg_printf("could not read image: %s\n", mount_label());
  ok = ok && parse_directory(bytes, n, static_cast<uint32_t>(base), static_cast<uint32_t>(end));
  wrap_free(bytes);
  return ok;
}

// Directory mode: scans the mounted tree twice, counting, then recording the relative paths.
bool read_directory_header() {
  const char *root = static_cast<const char *>(corefile_image.data);
  if (root == nullptr) return false;
  DIR *probe = opendir(root);
  if (probe == nullptr) {
    _dbg_printf("could not open directory: %s\n", root);
    return false;
  }
  closedir(probe);
  if (g_core.bylevel) return corefile_scanlevel("");

  wrap_memclr(g_core.curDir, kNameBuf);
  wrap_memclr(g_core.curFile, kNameBuf);
  g_core.diroffset = 0;
  corefile_image.numfiles = 0;
  corefile_opendir(root, 0);
  uint32_t found = corefile_image.numfiles;
  _dbg_printf("Found %d files\n", static_cast<int>(found));
  corefile_image.numfiles = 0;
  if (!alloc_arrays(found)) return false;

  wrap_memclr(g_core.curDir, kNameBuf);
  wrap_memclr(g_core.curFile, kNameBuf);
  g_core.diroffset = 0;
  g_core.copylength = 0;
  g_core.curfile = 0;
  g_core.capacity = found;
  corefile_opendir(root, 1);
  g_core.capacity = 0;
  return true;
}

// ---- the directory scan ----

// Ends scanpath after the mounted path, curDir and the given entry name.
void scanpath_set(const char *entry) {
  char *p = g_core.scanpath + g_core.scanrootlen;
  std::memcpy(p, g_core.curDir, static_cast<size_t>(g_core.diroffset));
  p += g_core.diroffset;
  size_t n = std::strlen(entry);
  std::memcpy(p, entry, n);
  p[n] = '\0';
}

int compare_names(const void *a, const void *b) {
  return corefile_namecompare(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// Collects the entry names of one directory (without "." and ".."), sorted by name.
char **collect_entries(DIR *dir, size_t *count) {
  size_t n = 0;
  while (struct dirent *e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  char **names = static_cast<char **>(wrap_malloc((n == 0 ? 1 : n) * sizeof(char *)));
  *count = 0;
  if (names == nullptr) return nullptr;
  rewinddir(dir);
  while (struct dirent *e = readdir(dir)) {
    if (*count == n) break;  // the directory grew while it was read
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    char *copy = copy_string(e->d_name);
    if (copy == nullptr) break;
    names[(*count)++] = copy;
  }
  std::qsort(names, *count, sizeof(char *), compare_names);
  return names;
}

bool same_dir(const DirId &a, const struct stat &st) { return a.dev == st.st_dev && a.ino == st.st_ino; }

// Notes a directory as entered; false when it was entered before (or cannot be noted).
bool visit_once(const struct stat &st) {
  for (size_t i = 0; i < g_core.numvisited; ++i)
    if (same_dir(g_core.visited[i], st)) return false;
  if (g_core.numvisited == g_core.visitedroom) {
    const size_t room = g_core.visitedroom == 0 ? 16 : 2 * g_core.visitedroom;
    DirId *grown = static_cast<DirId *>(wrap_malloc(room * sizeof(DirId)));
    if (grown == nullptr) return false;
    if (g_core.visited != nullptr) {
      std::memcpy(grown, g_core.visited, g_core.numvisited * sizeof(DirId));
      wrap_free(g_core.visited);
    }
    g_core.visited = grown;
    g_core.visitedroom = room;
  }
  g_core.visited[g_core.numvisited++] = DirId{st.st_dev, st.st_ino};
  return true;
}

void forget_visits() {
  if (g_core.visited != nullptr) wrap_free(g_core.visited);
  g_core.visited = nullptr;
  g_core.numvisited = 0;
  g_core.visitedroom = 0;
}

// True when path (an entry under the mounted directory) resolves to a place inside the mounted
// directory: links that lead out of it are not followed.
bool inside_mount(const char *path) {
  if (g_core.rootreal == nullptr) return false;
  char *real = realpath(path, nullptr);
  if (real == nullptr) return false;
  const size_t n = std::strlen(g_core.rootreal);
  // The root "/" holds everything; otherwise the path must continue the root at a separator.
  const bool inside = std::strncmp(real, g_core.rootreal, n) == 0 &&
                      (n == 1 || real[n] == '/' || real[n] == '\0');
  std::free(real);
  return inside;
}

// Why a directory entry of the scan is not entered, or nullptr when it may be.
const char *refuse_directory(const char *path) {
  struct stat own;
  if (lstat(path, &own) == 0 && S_ISLNK(own.st_mode) && !inside_mount(path))
    return "link out of the folder";
  return nullptr;
}

// Scans the directory named by the mounted path + curDir, recursing into subdirectories.
void scan_directory(int store) {
  scanpath_set("");
  DIR *dir = opendir(g_core.scanpath);
  if (dir == nullptr) {
    _dbg_printf("error reading directory\n");
    return;
  }
  size_t count = 0;
  char **entries = collect_entries(dir, &count);
  if (closedir(dir) != 0) _dbg_printf("Error closing directory\n");
  if (entries == nullptr) return;

  for (size_t i = 0; i < count; ++i) {
    const char *name = entries[i];
    size_t len = std::strlen(name);
    struct stat st;
    scanpath_set(name);
    if (stat(g_core.scanpath, &st) != 0) continue;
    bool isdir = S_ISDIR(st.st_mode);
    // Only regular files are programs: FIFOs, devices and sockets are left out.
    if (!isdir && !S_ISREG(st.st_mode)) continue;
    // The relative path (plus "/" for a directory) must fit the 255-character name buffers.
    if (static_cast<size_t>(g_core.diroffset) + len + (isdir ? 1 : 0) > kNameBuf - 1) {
      if (store == 0) _dbg_printf("name too long, skipped: %s%s\n", g_core.curDir, name);
      continue;
    }
    if (isdir) {
      const char *why = refuse_directory(g_core.scanpath);
      if (why == nullptr && !visit_once(st)) why = "directory seen already (a loop or a second link)";
      if (why != nullptr) {
        if (store == 0) _dbg_printf("%s, skipped: %s%s\n", why, g_core.curDir, name);
        continue;
      }
      int32_t saved = g_core.diroffset;
      std::memcpy(g_core.curDir + saved, name, len);
      g_core.curDir[saved + len] = '/';
      g_core.curDir[saved + len + 1] = '\0';
      g_core.diroffset = saved + static_cast<int32_t>(len) + 1;
      scan_directory(store);
      g_core.diroffset = saved;
      g_core.curDir[saved] = '\0';
    } else {
      std::memcpy(g_core.curFile, g_core.curDir, static_cast<size_t>(g_core.diroffset));
      std::memcpy(g_core.curFile + g_core.diroffset, name, len + 1);
      g_core.copylength += static_cast<int32_t>(len);
      ++g_core.curfile;
      if (store == 0) {
        ++corefile_image.numfiles;
      } else if (corefile_image.numfiles < g_core.capacity) {
        // A file that appeared after the counting pass has no room and is left out.
        char *copy = static_cast<char *>(wrap_malloc(kNameBuf));
        if (copy == nullptr) continue;
        std::memcpy(copy, g_core.curFile, kNameBuf);
        corefile_image.names[corefile_image.numfiles++] = copy;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) wrap_free(entries[i]);
  wrap_free(entries);
}

// Starts a scan of the mounted directory root: scanpath and its canonical path. False when the
// directory has no canonical path (it cannot be scanned then).
bool scan_begin(const char *root) {
  size_t rootlen = std::strlen(root);
  // The mounted path, "/", curDir (255) and one entry name (255) with its terminator.
  g_core.scanpath = static_cast<char *>(wrap_malloc(rootlen + 1 + 2 * kNameBuf));
  char *real = realpath(root, nullptr);
  if (g_core.scanpath == nullptr || real == nullptr) {
    std::free(real);
    if (g_core.scanpath != nullptr) wrap_free(g_core.scanpath);
    g_core.scanpath = nullptr;
    return false;
  }
  g_core.rootreal = copy_string(real);
  std::free(real);
  std::memcpy(g_core.scanpath, root, rootlen);
  g_core.scanpath[rootlen] = '/';
  g_core.scanrootlen = rootlen + 1;
  return g_core.rootreal != nullptr;
}

void scan_end() {
  if (g_core.scanpath != nullptr) wrap_free(g_core.scanpath);
  if (g_core.rootreal != nullptr) wrap_free(g_core.rootreal);
  g_core.scanpath = nullptr;
  g_core.rootreal = nullptr;
  g_core.scanrootlen = 0;
  forget_visits();
}

// ---- opening in directory mode ----

bool is_separator(char c) { return c == '/'; }

// A name stays inside the mounted directory: not absolute and no ".." component.
bool name_is_safe(const char *name) {
  if (name[0] == '/' || name[0] == '\\') return false;
  const char *p = name;
  while (*p != '\0') {
    const char *end = p;
    while (*end != '\0' && !is_separator(*end) && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end != '\0' ? end + 1 : end;
  }
  return true;
}

bool equal_nocase(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (lower_byte(a[i]) != lower_byte(b[i])) return false;
  return true;
}

// Finds root/name on disk component by component, each one as given or else the entry of its
// directory that matches regardless of case (the first in name order). out has room for
// strlen(root) + 1 + strlen(name) + 1 bytes, since a match has the component's length.
bool resolve_nocase(const char *root, const char *name, char *out) {
  size_t len = std::strlen(root);
  std::memcpy(out, root, len + 1);
  const char *p = name;
  while (*p != '\0') {
    const char *end = p;
    while (*end != '\0' && !is_separator(*end)) ++end;
    size_t clen = static_cast<size_t>(end - p);
    if (clen > 0 && !(clen == 1 && p[0] == '.')) {
      out[len] = '/';
      std::memcpy(out + len + 1, p, clen);
      out[len + 1 + clen] = '\0';
      struct stat st;
      if (stat(out, &st) != 0) {
        out[len] = '\0';
        DIR *dir = opendir(out);
        if (dir == nullptr) return false;
        const char *best = nullptr;
        char bestbuf[kNameBuf];
        while (struct dirent *e = readdir(dir)) {
          if (std::strlen(e->d_name) != clen || !equal_nocase(e->d_name, p, clen)) continue;
          if (clen >= sizeof bestbuf) continue;
          if (best == nullptr || std::strcmp(e->d_name, bestbuf) < 0) {
            std::memcpy(bestbuf, e->d_name, clen + 1);
            best = bestbuf;
          }
        }
        closedir(dir);
        if (best == nullptr) return false;
        out[len] = '/';
        std::memcpy(out + len + 1, best, clen + 1);
      }
      len += 1 + clen;
    }
    p = *end != '\0' ? end + 1 : end;
  }
  return true;
}

// Opens a regular file whose size fits the handle: for reading ("rb"), or for writing ("wb",
// created or emptied). Anything else (a directory, a device such as /dev/zero, a FIFO or a socket)
// is refused without blocking and without a byte read or written: the open itself does not wait
// for a FIFO's other end.
FILE *open_regular(const char *path, bool write, int32_t *size) {
  const int flags = write ? (O_WRONLY | O_CREAT) : O_RDONLY;
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT32_MAX;
  if (ok && write) ok = ftruncate(fd, 0) == 0;
  const int fl = ok ? fcntl(fd, F_GETFL) : -1;
  ok = ok && fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
  FILE *fp = ok ? fdopen(fd, write ? "wb" : "rb") : nullptr;
  if (fp == nullptr) {
    ::close(fd);
    return nullptr;
  }
  *size = write ? 0 : static_cast<int32_t>(st.st_size);
  return fp;
}

int open_directory_mode(const char *name, COREFILE *file, int mode) {
  const char *root = static_cast<const char *>(corefile_image.data);
  if (root == nullptr) return 0;
  if (!name_is_safe(name)) {
    _dbg_printf("refused file name outside the mounted directory: %s\n", name);
    return 0;
  }
  size_t namelen = std::strlen(name);
  size_t pathsize = std::strlen(root) + 1 + namelen + 1;
  char *path = static_cast<char *>(wrap_malloc(pathsize));
  if (path == nullptr) return 0;
  std::snprintf(path, pathsize, "%s/", root);
  file_downcase(path + std::strlen(root) + 1, name, static_cast<int>(namelen + 1));
  int32_t size = 0;
  FILE *fp = open_regular(path, mode == 1, &size);
  // A listed name keeps the case it has on disk: look for it when the lowered name is missing.
  if (fp == nullptr && mode != 1 && resolve_nocase(root, name, path))
    fp = open_regular(path, false, &size);
  wrap_free(path);
  if (fp == nullptr) return 0;
  file->fp = fp;
  file->pos = 0;
  file->size = size;
  return 1;
}

// Image mode: the entry whose stored name equals the lowered name, its hash checked first.
int open_image_mode(const char *name, COREFILE *file) {
  uint32_t hash = 0;
  size_t len = 0;
  for (; name[len] != '\0'; ++len)
    hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(lower_byte(name[len]))));
  file->hash = static_cast<int32_t>(hash);
  for (uint32_t i = 0; i < corefile_image.numfiles; ++i) {
    if (corefile_image.hashes[i] != file->hash) continue;
    const char *stored = corefile_image.names[i];
    size_t k = 0;
    while (k < len && stored[k] == lower_byte(name[k])) ++k;
    if (k != len || stored[len] != '\0') continue;
    file->index = static_cast<int32_t>(i);
    file->pos = static_cast<int32_t>(corefile_image.offsets[i]);
    file->size = corefile_entrysize(i);
    _dbg_printf("found file at offset: %d\n", file->pos);
    file->fp = nullptr;
    return 1;
  }
  char *lowered = static_cast<char *>(wrap_malloc(len + 1));
  if (lowered != nullptr) {
    file_downcase(lowered, name, static_cast<int>(len + 1));
    _dbg_printf("couldn't find file: %s\n", lowered);
    wrap_free(lowered);
  }
  return 0;
}

// ---- handles ----

// A handle reads its own file when it has one (directory mode), else the shared image file.
bool is_directory_handle(const COREFILE *file) {
  return file->fp != nullptr || corefile_mounttype == 2;
}

FILE *handle_stream(const COREFILE *file) {
  if (file->fp != nullptr) return file->fp;
  return corefile_mounttype == 0 ? g_core.g_fp : nullptr;
}

// Image mode: absolute position of the handle's entry (0 for an entry the mount does not have).
int32_t entry_offset(const COREFILE *file) {
  if (corefile_image.offsets == nullptr || file->index < 0 ||
      static_cast<uint32_t>(file->index) >= corefile_image.numfiles)
    return 0;
  return static_cast<int32_t>(corefile_image.offsets[file->index]);
}

// Positions the stream at the handle's position; false when there is nothing to position.
bool position_stream(FILE *f, const COREFILE *file) {
  return f != nullptr && file->pos >= 0 && std::fseek(f, file->pos, SEEK_SET) == 0;
}

// The name relative to the mounted root formed from the browsing directory and a file name.
char *browsing_name(const char *name) {
  const char *dir = corefile_getpath();
  if (dir[0] == '/') ++dir;
  size_t n = std::strlen(dir) + std::strlen(name) + 1;
  char *full = static_cast<char *>(wrap_malloc(n));
  if (full != nullptr) std::snprintf(full, n, "%s%s", dir, name);
  return full;
}

}  // namespace

// ---- mounting ----

namespace {

int mount_source(const char *name, int type, bool bylevel) {
  _dbg_printf("Loading resource image: %s\n", name != nullptr ? name : "(null)");
  if (name == nullptr || type < 0 || type > 2) return 0;
  // A new mount replaces whatever the previous one holds.
  release_mount();
  corefile_mounttype = 0;
  g_core.bylevel = bylevel;
  if (type == 0 || type == 1) {
    int32_t filesize = 0;
    FILE *fp = open_regular(name, false, &filesize);
    if (fp == nullptr) {
      _dbg_printf("could not open image: %s\n", name);
      return 0;
    }
    if (type == 1) {
      // The host file's last four bytes hold the position of the image's magic.
      uint8_t tail[4] = {};
      bool ok = filesize >= 4 && std::fseek(fp, filesize - 4, SEEK_SET) == 0 &&
                std::fread(tail, 1, 4, fp) == 4;
      uint32_t base = static_cast<uint32_t>(tail[0]) | static_cast<uint32_t>(tail[1]) << 8 |
                      static_cast<uint32_t>(tail[2]) << 16 | static_cast<uint32_t>(tail[3]) << 24;
      if (!ok || base >= static_cast<uint32_t>(filesize) ||
          std::fseek(fp, static_cast<long>(base), SEEK_SET) != 0) {
        _dbg_printf("invalid resource image (no appended image): %s\n", name);
        std::fclose(fp);
        return 0;
      }
    }
    g_core.g_fp = fp;
    corefile_image.data = fp;
    _dbg_printf(type == 0 ? "loading from file\n" : "loading from executable\n");
  } else {
    corefile_mounttype = 2;
    corefile_image.data = copy_string(name);
    if (corefile_image.data == nullptr) return 0;
  }
  g_core.mountname = name;
  int ok = readheader();
  g_core.mountname = nullptr;
  if (!ok) {
    // Nothing of a refused source stays mounted: every open fails until the next mount.
    release_mount();
    corefile_mounttype = 0;
  }
  return ok;
}

}  // namespace

int corefile_mountimage(const char *name, int type) { return mount_source(name, type, false); }

int corefile_mountmemory(const void *data, size_t size) {
  _dbg_printf("Loading resource image: %s\n", "(memory)");
  release_mount();
  corefile_mounttype = 0;
  if (data == nullptr || size < 4) return 0;  // cannot hold the magic
  if (size > INT32_MAX) {
    _dbg_printf("invalid resource image (file too large): %s\n", "(memory)");
    return 0;
  }
  g_core.membuf = static_cast<uint8_t *>(wrap_malloc(size));
  if (g_core.membuf == nullptr) return 0;
  std::memcpy(g_core.membuf, data, size);
  g_core.g_fp = fmemopen(g_core.membuf, size, "rb");
  if (g_core.g_fp == nullptr) {
    release_mount();
    return 0;
  }
  corefile_image.data = g_core.g_fp;
  _dbg_printf("loading from file\n");
  g_core.mountname = "(memory)";
  int ok = readheader();
  g_core.mountname = nullptr;
  if (!ok) release_mount();
  return ok;
}

int readheader() {
  release_description();
  bool ok = corefile_mounttype == 2 ? read_directory_header() : read_image_header();
  if (!ok) {
    release_description();
    return 0;
  }
  corefile_listing_create(corefile_image.numfiles);
  return 1;
}

void corefile_closeimage() { release_mount(); }

void corefile_reset() {
  release_mount();
  corefile_mounttype = 0;
  corefile_image = COREIMAGE{};
  g_core = CorefileState{};
}

int32_t corefile_entrysize(uint32_t index) {
  if (corefile_mounttype != 0 || corefile_image.offsets == nullptr ||
      index >= corefile_image.numfiles)
    return 0;
  uint32_t end = index + 1 < corefile_image.numfiles ? corefile_image.offsets[index + 1]
                                                     : corefile_image.romsize;
  return static_cast<int32_t>(end - corefile_image.offsets[index]);
}

// ---- the directory scan ----

void corefile_opendir(const char *path, int store) {
  if (path == nullptr) return;
  char *saved = g_core.scanpath;
  size_t savedlen = g_core.scanrootlen;
  char *savedreal = g_core.rootreal;
  g_core.scanpath = nullptr;
  g_core.rootreal = nullptr;
  if (scan_begin(path)) {
    struct stat st;
    if (stat(path, &st) == 0) visit_once(st);
    scan_directory(store);
  } else {
    _dbg_printf("error reading directory\n");
  }
  scan_end();
  g_core.scanpath = saved;
  g_core.scanrootlen = savedlen;
  g_core.rootreal = savedreal;
}

int corefile_mountfolder(const char *name) { return mount_source(name, 2, true); }

bool corefile_bylevel() { return corefile_mounttype == 2 && g_core.bylevel; }

bool corefile_scanlevel(const char *prefix) {
  const char *root = static_cast<const char *>(corefile_image.data);
  release_names();
  const size_t prefixlen = std::strlen(prefix);
  if (root == nullptr || prefixlen > kNameBuf - 1 || !scan_begin(root)) {
    scan_end();
    corefile_listing_resize(0);
    return false;
  }
  // The directories from the root down to the listed one: an entry leading back to one of them
  // is not offered (entering it would only go round).
  bool ok = true;
  std::memcpy(g_core.curDir, prefix, prefixlen + 1);
  for (size_t i = 0; ok && i <= prefixlen; ++i) {
    // The root (the first pass), then the path up to each "/" of the prefix.
    if (i != 0 && prefix[i - 1] != '/') continue;
    g_core.diroffset = static_cast<int32_t>(i);
    scanpath_set("");
    struct stat st;
    ok = stat(g_core.scanpath, &st) == 0 && S_ISDIR(st.st_mode) && inside_mount(g_core.scanpath);
    if (ok) visit_once(st);
  }
  g_core.diroffset = static_cast<int32_t>(prefixlen);
  DIR *dir = nullptr;
  if (ok) {
    scanpath_set("");
    dir = opendir(g_core.scanpath);
  }
  size_t count = 0;
  char **entries = nullptr;
  if (dir != nullptr) {
    entries = collect_entries(dir, &count);
    closedir(dir);
  }
  ok = ok && entries != nullptr && alloc_arrays(static_cast<uint32_t>(count));
  for (size_t i = 0; ok && i < count; ++i) {
    const char *name = entries[i];
    const size_t len = std::strlen(name);
    struct stat st;
    scanpath_set(name);
    if (stat(g_core.scanpath, &st) != 0) continue;
    const bool isdir = S_ISDIR(st.st_mode);
    if (!isdir && !S_ISREG(st.st_mode)) continue;
    if (prefixlen + len + (isdir ? 1 : 0) > kNameBuf - 1) continue;
    if (isdir) {
      bool back = false;
      for (size_t d = 0; d < g_core.numvisited && !back; ++d) back = same_dir(g_core.visited[d], st);
      if (back || refuse_directory(g_core.scanpath) != nullptr) continue;
    }
    // A directory is kept as its path with a trailing "/"; it is read once it is listed.
    char *copy = static_cast<char *>(wrap_malloc(kNameBuf));
    if (copy == nullptr) break;
    std::snprintf(copy, kNameBuf, "%s%s%s", prefix, name, isdir ? "/" : "");
    corefile_image.names[corefile_image.numfiles++] = copy;
  }
  if (entries != nullptr) {
    for (size_t i = 0; i < count; ++i) wrap_free(entries[i]);
    wrap_free(entries);
  }
  scan_end();
  wrap_memclr(g_core.curDir, kNameBuf);
  g_core.diroffset = 0;
  corefile_listing_resize(corefile_image.numfiles);
  return ok;
}

// ---- handles ----

int corefile_open(const char *name, COREFILE *file, int mode) {
  if (name == nullptr || file == nullptr) return 0;
  if (corefile_mounttype == 2) return open_directory_mode(name, file, mode);
  return open_image_mode(name, file);
}

void corefile_read(void *buffer, int size, int count, COREFILE *file) {
  if (file == nullptr) return;
  FILE *f = handle_stream(file);
  if (buffer != nullptr && size > 0 && count > 0 && position_stream(f, file))
    (void)std::fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count), f);
  // The position moves by the whole request, whatever the read delivered.
  file->pos = wrap_add(file->pos, static_cast<int64_t>(size) * count);
}

void corefile_write(const void *buffer, int size, int count, COREFILE *file) {
  if (file == nullptr || !is_directory_handle(file)) return;
  FILE *f = file->fp;
  if (buffer != nullptr && size > 0 && count > 0 && position_stream(f, file))
    (void)std::fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count), f);
  file->pos = wrap_add(file->pos, static_cast<int64_t>(size) * count);
}

void corefile_seek(COREFILE *file, int offset, int whence) {
  if (file == nullptr) return;
  if (whence == 0)
    file->pos = is_directory_handle(file) ? offset : wrap_add(entry_offset(file), offset);
  else if (whence == 1)
    file->pos = wrap_add(file->pos, offset);
}

int corefile_tell(COREFILE *file) {
  if (file == nullptr) return 0;
  if (is_directory_handle(file)) return file->pos;
  return wrap_add(file->pos, -static_cast<int64_t>(entry_offset(file)));
}

int corefile_fsize(COREFILE *file) { return file != nullptr ? file->size : 0; }

void corefile_close(COREFILE *file) {
  if (file == nullptr) return;
  if (file->fp != nullptr) {
    std::fclose(file->fp);
    file->fp = nullptr;  // a second close finds nothing to close
  } else if (corefile_mounttype == 0) {
    file->index = 0;
    file->pos = 0;
  }
}

void corefile_gets(char *buffer, int n, COREFILE *file) {
  if (buffer == nullptr || n <= 0 || file == nullptr) return;
  buffer[0] = '\0';
  FILE *f = handle_stream(file);
  if (!position_stream(f, file)) return;
  if (std::fgets(buffer, n, f) == nullptr) buffer[0] = '\0';
  long now = std::ftell(f);
  if (now >= 0 && now <= INT32_MAX) file->pos = static_cast<int32_t>(now);
}

int corefile_feof(COREFILE *file) {
  if (file == nullptr) return 1;
  if (is_directory_handle(file)) return file->fp != nullptr ? (std::feof(file->fp) != 0) : 1;
  uint32_t relative = static_cast<uint32_t>(file->pos) - static_cast<uint32_t>(entry_offset(file));
  return relative >= static_cast<uint32_t>(file->size) ? 1 : 0;
}

void corefile_rewind(COREFILE *file) {
  if (file == nullptr) return;
  if (is_directory_handle(file)) {
    file->pos = 0;
    if (file->fp != nullptr) std::rewind(file->fp);
  } else {
    file->pos = entry_offset(file);
  }
}

void *corefile_loadbuffer(const char *name) {
  if (name == nullptr) return nullptr;
  char *full = browsing_name(name);
  if (full == nullptr) return nullptr;
  COREFILE file;
  int ok = corefile_open(full, &file, 0);
  wrap_free(full);
  if (!ok) return nullptr;
  size_t size = file.size > 0 ? static_cast<size_t>(file.size) : 0;
  void *buffer = wrap_malloc(size == 0 ? 1 : size);
  if (buffer != nullptr) corefile_read(buffer, 1, static_cast<int>(size), &file);
  corefile_close(&file);
  return buffer;
}

void corefile_savebuffer(const char *name, const void *buffer, int size) {
  if (name == nullptr) return;
  char *full = browsing_name(name);
  if (full == nullptr) return;
  COREFILE file;
  int ok = corefile_open(full, &file, 1);
  wrap_free(full);
  if (!ok) return;
  corefile_write(buffer, 1, size, &file);
  corefile_close(&file);
}

int32_t corefile_gethash(const char *name) {
  uint32_t sum = 0;
  if (name != nullptr)
    for (const char *p = name; *p != '\0'; ++p)
      sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
  return static_cast<int32_t>(sum);
}

void file_downcase(char *dst, const char *src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = lower_byte(src[i]);
}
