// The configuration folder, whole-file reads and writes. A write creates the folder and goes
// through fileout_write (a temporary file beside the target, flushed and renamed over it). A read
// opens without blocking, so a FIFO or a device under the name is refused instead of waited on.
#include "settings/settings_io.h"

#include "fileout/fileout.h"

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
  return fileout_write(path, data, size, why);
}
