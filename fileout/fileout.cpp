// The one way files are written. A regular file (or a new one) is replaced through a temporary
// file beside it: made with mkostemp, given the old file's permissions, written, flushed with
// fsync, renamed over the name, and the folder flushed so the rename survives a crash. Symbolic
// links are followed by hand, so the link stays a link and its target gets the new bytes. Devices,
// FIFOs and sockets are written in place, opened without blocking so nothing waits for a reader
// that is not there; folders and block devices are never written.
#include "fileout/fileout.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char *kTempMark = ".tellarix-tmp-";
constexpr int kMaxLinks = 40;          // as the kernel allows in one path
constexpr int kDrainWaitMs = 2000;     // how long a reader of a FIFO may take to make room
constexpr size_t kTempBaseMax = 160;   // a long name is cut in the temporary name

struct Target {
  std::string path;      // what is finally written
  bool exists = false;
  bool magic = false;    // reached through /proc/.../fd or /dev/fd: written in place
  int ownfd = -1;        // one of this process's own descriptors (/dev/stdout): written through it
  struct stat st {};
};

// The descriptor number of /proc/self/fd/N, /proc/<our pid>/fd/N or /dev/fd/N; -1 otherwise.
int own_descriptor(const std::string &p) {
  std::string rest;
  const std::string mine = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string &prefix : {std::string("/proc/self/fd/"), std::string("/dev/fd/"), mine})
    if (p.rfind(prefix, 0) == 0) rest = p.substr(prefix.size());
  if (rest.empty() || rest.size() > 9) return -1;
  for (char c : rest)
    if (c < '0' || c > '9') return -1;
  return std::atoi(rest.c_str());
}

std::string folder_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// Follows symbolic links to what the path finally names. Returns 1, or 0 with a reason.
int resolve(const std::string &path, Target *t, std::string *why) {
  std::string p = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    // The links of /proc/<pid>/fd and /dev/fd lead to open files, pipes and terminals whose names
    // are not paths: such a path is opened as it stands and written in place.
    if (starts_with(p, "/proc/") || starts_with(p, "/dev/fd/")) {
      if (::stat(p.c_str(), &t->st) != 0) return *why = std::strerror(errno), 0;
      t->path = p;
      t->exists = true;
      t->magic = true;
      t->ownfd = own_descriptor(p);
      return 1;
    }
    if (::lstat(p.c_str(), &t->st) != 0) {
      if (errno != ENOENT) return *why = std::strerror(errno), 0;
      t->path = p;
      t->exists = false;
      return 1;
    }
    if (!S_ISLNK(t->st.st_mode)) {
      t->path = p;
      t->exists = true;
      return 1;
    }
    char buffer[4096];
    const ssize_t n = ::readlink(p.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return *why = std::strerror(errno), 0;
    const std::string link(buffer, static_cast<size_t>(n));
    p = link[0] == '/' ? link : folder_of(p) + "/" + link;
  }
  return *why = "too many levels of symbolic links", 0;
}

// Refuses what is never written; "" when the kind may be written.
std::string refusal(const Target &t) {
  if (!t.exists) return "";
  const mode_t m = t.st.st_mode;
  if (S_ISDIR(m)) return "is a folder";
  if (S_ISBLK(m)) return "is a block device: not written";
  if (S_ISREG(m) || S_ISCHR(m) || S_ISFIFO(m) || S_ISSOCK(m)) return "";
  return "is not a file that can be written";
}

void stop_here(const char *point) {
  const char *stop = std::getenv("TELLARIX_FILEOUT_STOP");
  if (stop != nullptr && std::strcmp(stop, point) == 0) ::raise(SIGKILL);
}

// Writes all bytes to fd; a descriptor without blocking waits for room only as long as a reader
// that is reading needs. Returns 0 with errno set on failure.
bool write_all(int fd, const uint8_t *bytes, size_t size, bool nonblocking, std::string *why) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && nonblocking && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, kDrainWaitMs);
      if (ready > 0 && (p.revents & POLLOUT)) continue;
      if (ready < 0 && errno == EINTR) continue;
      *why = ready == 0 ? "the reader does not take the data" : "the reader went away";
      return false;
    }
    *why = n == 0 ? "nothing could be written" : std::strerror(errno);
    return false;
  }
  return true;
}

// Standard output and the like: written through the descriptor itself, after what is buffered for
// it, so the bytes land where the process's own output goes on.
int write_own(const Target &t, const uint8_t *bytes, size_t size, std::string *why) {
  std::fflush(nullptr);
  const int flags = ::fcntl(t.ownfd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return *why = "not open for writing", 0;
  return write_all(t.ownfd, bytes, size, (flags & O_NONBLOCK) != 0, why) ? 1 : 0;
}

int write_in_place(const Target &t, const uint8_t *bytes, size_t size, std::string *why) {
  int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (t.magic && S_ISREG(t.st.st_mode)) flags |= O_APPEND;  // a redirected standard output
  const int fd = ::open(t.path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENXIO && S_ISFIFO(t.st.st_mode)) return *why = "a FIFO nobody reads", 0;
    if (errno == ENXIO && S_ISSOCK(t.st.st_mode)) return *why = "a socket: not written", 0;
    return *why = std::strerror(errno), 0;
  }
  // What was opened must still be what was checked (the name may have been replaced since).
  struct stat now {};
  if (::fstat(fd, &now) != 0 || (now.st_mode & S_IFMT) != (t.st.st_mode & S_IFMT) || S_ISDIR(now.st_mode) ||
      S_ISBLK(now.st_mode)) {
    ::close(fd);
    return *why = "changed while being opened", 0;
  }
  const bool ok = write_all(fd, bytes, size, true, why);
  if (::close(fd) != 0 && ok) return *why = std::strerror(errno), 0;
  return ok ? 1 : 0;
}

int write_replacing(const Target &t, const uint8_t *bytes, size_t size, std::string *why) {
  const std::string folder = folder_of(t.path);
  std::string base = base_of(t.path);
  if (base.empty() || base == "." || base == "..") return *why = "is a folder", 0;
  if (base.size() > kTempBaseMax) base.resize(kTempBaseMax);
  std::string temp = folder + "/." + base + kTempMark + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return *why = "cannot make a temporary file in '" + folder + "': " + std::strerror(errno), 0;
  stop_here("temp");
  // The new file gets the old one's permissions, or the usual ones of a new file.
  mode_t mode = 0;
  if (t.exists) {
    mode = t.st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 || errno == EPERM;
  if (!ok) *why = std::strerror(errno);
  // And its owner, where that is allowed (root saving a person's file keeps it theirs).
  if (ok && t.exists && (t.st.st_uid != ::geteuid() || t.st.st_gid != ::getegid()))
    if (::fchown(fd, t.st.st_uid, t.st.st_gid) != 0) {
      // Not allowed: the new file is the writer's, as any file it makes.
    }
  if (ok) ok = write_all(fd, bytes, size, false, why);
  if (ok && ::fsync(fd) != 0) ok = false, *why = std::string("cannot flush: ") + std::strerror(errno);
  if (::close(fd) != 0 && ok) ok = false, *why = std::strerror(errno);
  if (ok) stop_here("rename");
  if (ok && ::rename(temp.c_str(), t.path.c_str()) != 0)
    ok = false, *why = std::string("cannot rename over it: ") + std::strerror(errno);
  if (!ok) {
    ::unlink(temp.c_str());
    return 0;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 1;
}

}  // namespace

int fileout_write(const std::string &path, const void *data, size_t size, std::string *why) {
  if (path.empty()) return *why = "no file name given", 0;
  Target t;
  if (!resolve(path, &t, why)) return 0;
  const std::string refused = refusal(t);
  if (!refused.empty()) return *why = refused, 0;
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (t.ownfd >= 0) return write_own(t, bytes, size, why);
  if (t.exists && (t.magic || !S_ISREG(t.st.st_mode))) return write_in_place(t, bytes, size, why);
  if (path.back() == '/') return *why = "names a folder", 0;
  return write_replacing(t, bytes, size, why);
}

int fileout_check(const std::string &path, std::string *why) {
  if (path.empty()) return *why = "no file name given", 0;
  if (path.back() == '/') return *why = "names a folder", 0;
  Target t;
  if (!resolve(path, &t, why)) return 0;
  const std::string refused = refusal(t);
  if (!refused.empty()) return *why = refused, 0;
  if (t.exists && (t.magic || !S_ISREG(t.st.st_mode))) return 1;  // decided when written
  // A new file, or one replaced through a temporary file: its folder must take new names.
  const std::string folder = folder_of(t.path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return *why = "folder '" + folder + "': " + std::strerror(errno), 0;
  if (!S_ISDIR(st.st_mode)) return *why = "'" + folder + "' is not a folder", 0;
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return *why = "folder '" + folder + "': " + std::strerror(errno), 0;
  return 1;
}

bool fileout_istemp(const std::string &name) {
  const size_t mark = name.rfind(kTempMark);
  return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 1 &&
         name.size() == mark + std::strlen(kTempMark) + 6;
}

int fileout_cleanup(const std::string &folder, long max_age_seconds) {
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent *e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!fileout_istemp(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime <= max_age_seconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}
