// The configuration folder, whole-file reads and atomic writes. A write goes to a temporary file
// beside the target (same file system, so the rename cannot copy), is flushed with fsync, and is
// renamed over the target; the folder is flushed too so the rename itself survives a crash.
#include "settings/settings_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

std::string settings_folder() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative values are to be ignored: they would depend on the working directory.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tellarix";
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/tellarix";
  return std::string();
}

int settings_readfile(const std::string &path, size_t maxsize, std::vector<uint8_t> *bytes,
                      bool *absent, std::string *why) {
  bytes->clear();
  if (absent) *absent = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && absent) *absent = true;
    *why = std::strerror(errno);
    return 0;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    ::close(fd);
    return 0;
  }
  if (static_cast<uint64_t>(st.st_size) > maxsize) {
    *why = "larger than " + std::to_string(maxsize) + " bytes";
    ::close(fd);
    return 0;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != bytes->size()) {
    *why = "read error";
    bytes->clear();
    return 0;
  }
  return 1;
}

int settings_writefile(const std::string &path, const void *data, size_t size, std::string *why) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *why = "cannot create folder '" + folder.string() + "': " + ec.message();
    return 0;
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *why = "cannot create a temporary file in '" + folder.string() + "': " + std::strerror(errno);
    return 0;
  }
  const auto *bytes = static_cast<const uint8_t *>(data);
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (!ok) *why = std::string("write failed: ") + std::strerror(errno);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    *why = std::string("fsync failed: ") + std::strerror(errno);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    *why = std::string("close failed: ") + std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *why = std::string("cannot rename over the file: ") + std::strerror(errno);
  }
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
