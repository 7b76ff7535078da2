// What the output-path tests share: every kind of path an output can be named (a new name, a
// file, links, FIFOs, devices made with mknod in the test's own folder, a folder, a read-only
// folder, a full file system), made fresh in a folder, and a snapshot of that folder to show that
// nothing but the named path changed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace pathkinds {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_all(const fs::path &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Every entry under a folder (links not followed): its kind, and its bytes or link text.
inline void snapshot_into(const fs::path &dir, const fs::path &root, std::map<std::string, std::string> *out) {
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec)) {
    const fs::path p = e.path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    std::string what;
    if (S_ISLNK(st.st_mode)) what = "link " + fs::read_symlink(p).string();
    else if (S_ISREG(st.st_mode)) what = "file " + std::to_string(st.st_mode & 07777) + " " + read_all(p);
    else if (S_ISDIR(st.st_mode)) what = "folder";
    else if (S_ISFIFO(st.st_mode)) what = "fifo";
    else if (S_ISCHR(st.st_mode)) what = "char " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    else if (S_ISBLK(st.st_mode)) what = "block";
    else if (S_ISSOCK(st.st_mode)) what = "socket";
    (*out)[p.lexically_relative(root).string()] = what;
    if (S_ISDIR(st.st_mode)) snapshot_into(p, root, out);
  }
}

inline std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> out;
  snapshot_into(dir, dir, &out);
  return out;
}

// The entries whose snapshot differs between before and after.
inline std::string differences(const std::map<std::string, std::string> &before,
                               const std::map<std::string, std::string> &after) {
  std::string out;
  for (const auto &[name, what] : before) {
    auto it = after.find(name);
    if (it == after.end()) out += "removed " + name + "; ";
    else if (it->second != what) out += "changed " + name + "; ";
  }
  for (const auto &[name, what] : after)
    if (!before.count(name)) out += "added " + name + "; ";
  return out;
}

enum class Kind {
  New,            // a name nothing has yet
  Regular,        // an existing file (mode 0640), replaced
  LinkToFile,     // a link to a file: the file gets the bytes, the link stays
  DanglingLink,   // a link to nothing: its target is created
  FifoNoReader,   // refused at once, no hang
  FifoReader,     // written to the reader
  NullDevice,     // mknod c 1 3: written, stays a device (root only)
  FullDevice,     // mknod c 1 7: every write fails (root only)
  Folder,         // never written
  ReadOnlyFolder, // a new name in a folder that takes no files (as root: a read-only mount)
  FullDisk,       // a file on a full file system: the old file stays whole (root only)
  Socket,         // never written
};

struct KindInfo {
  Kind kind;
  const char *name;
  bool written;        // the write succeeds
  const char *target;  // the entry that holds the bytes afterwards ("" none)
};

inline const KindInfo kKinds[] = {
    {Kind::New, "New", true, "out"},
    {Kind::Regular, "Regular", true, "out"},
    {Kind::LinkToFile, "LinkToFile", true, "real"},
    {Kind::DanglingLink, "DanglingLink", true, "real"},
    {Kind::FifoNoReader, "FifoNoReader", false, ""},
    {Kind::FifoReader, "FifoReader", true, ""},
    {Kind::NullDevice, "NullDevice", true, ""},
    {Kind::FullDevice, "FullDevice", false, ""},
    {Kind::Folder, "Folder", false, ""},
    {Kind::ReadOnlyFolder, "ReadOnlyFolder", false, ""},
    {Kind::FullDisk, "FullDisk", false, ""},
    {Kind::Socket, "Socket", false, ""},
};

// One path kind made in a folder: the path to name as the output, and what the fixture needs to
// undo (a reader thread, a mount, a socket). Skip says why the kind cannot be made here.
class PathKind {
 public:
  // old: what an existing file under the name holds before the write.
  PathKind(Kind kind, const fs::path &dir, std::string old = "old bytes")
      : kind_(kind), dir_(dir), old_(std::move(old)) {}
  ~PathKind() { finish(); }

  // Makes the kind; returns the output path, or "" with skip set.
  std::string make(std::string *skip) {
    const bool root = ::geteuid() == 0;
    const fs::path out = dir_ / "out";
    write_all(dir_ / "bystander", "other bytes");
    switch (kind_) {
      case Kind::New:
        return out;
      case Kind::Regular:
        write_all(out, old_);
        fs::permissions(out, fs::perms(0640));
        return out;
      case Kind::LinkToFile:
        write_all(dir_ / "real", old_);
        fs::create_symlink("real", out);
        return out;
      case Kind::DanglingLink:
        fs::create_symlink("real", out);
        return out;
      case Kind::FifoNoReader:
      case Kind::FifoReader:
        if (::mkfifo(out.c_str(), 0600) != 0) return *skip = "mkfifo failed", "";
        if (kind_ == Kind::FifoReader) start_reader(out);
        return out;
      case Kind::NullDevice:
      case Kind::FullDevice:
        if (!root) return *skip = "mknod needs root", "";
        if (::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, kind_ == Kind::NullDevice ? 3 : 7)) != 0)
          return *skip = std::string("mknod: ") + std::strerror(errno), "";
        return out;
      case Kind::Folder:
        fs::create_directories(out / "inside");
        write_all(out / "inside" / "keep", "kept");
        return out;
      case Kind::ReadOnlyFolder:
        fs::create_directories(dir_ / "locked");
        if (root) {
          // Permissions do not stop root; a file system mounted read-only does.
          if (::mount("tmpfs", (dir_ / "locked").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            return *skip = std::string("cannot mount a read-only tmpfs: ") + std::strerror(errno), "";
          mounted_ = dir_ / "locked";
        } else {
          fs::permissions(dir_ / "locked", fs::perms(0555));
          locked_ = true;
        }
        return dir_ / "locked" / "out";
      case Kind::FullDisk: {
        if (!root) return *skip = "mounting a small file system needs root", "";
        const fs::path mnt = dir_ / "small";
        fs::create_directories(mnt);
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
          return *skip = std::string("cannot mount tmpfs: ") + std::strerror(errno), "";
        mounted_ = mnt;
        write_all(mnt / "out", old_);
        // Fill what is left, so a new file cannot get a single block.
        {
          std::ofstream fill(mnt / "fill", std::ios::binary);
          const std::string block(4096, 'x');
          for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), block.size());
        }
        return mnt / "out";
      }
      case Kind::Socket: {
        sock_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (out.string().size() >= sizeof addr.sun_path) return *skip = "folder name too long for a socket", "";
        std::strcpy(addr.sun_path, out.c_str());
        if (sock_ < 0 || ::bind(sock_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
          return *skip = "cannot bind a socket", "";
        return out;
      }
    }
    return "";
  }

  // Ends the reader and returns what it read (FifoReader).
  std::string finish() {
    if (reader_.joinable()) {
      const char stop = 1;
      if (::write(stop_[1], &stop, 1) != 1) {}
      reader_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
    }
    if (!mounted_.empty()) {
      ::umount2(mounted_.c_str(), MNT_DETACH);
      mounted_.clear();
    }
    if (locked_) {
      fs::permissions(dir_ / "locked", fs::perms(0755));
      locked_ = false;
    }
    if (sock_ >= 0) ::close(sock_), sock_ = -1;
    return received_;
  }

  // The full file system's contents are checked before it is taken down.
  fs::path mountpoint() const { return mounted_; }

 private:
  // A reader that holds the FIFO open from the start (so a writer finds it at once, whenever it
  // comes) and reads until the writer closes its end, or until finish() says no writer will come.
  void start_reader(const fs::path &fifo) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0 || ::pipe(stop_) != 0) return;
    reader_ = std::thread([this, fd] {
      char buffer[4096];
      bool stopping = false;
      for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (!stopping && ::poll(p, 2, -1) < 0) continue;
        if (!stopping && (p[1].revents & POLLIN)) stopping = true;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          received_.append(buffer, static_cast<size_t>(n));
          continue;
        }
        if (n == 0 && (p[0].revents & (POLLIN | POLLHUP))) break;  // the writer closed
        if (stopping) break;                                       // nothing more will come
      }
      ::close(fd);
    });
  }

  Kind kind_;
  fs::path dir_;
  std::string old_;
  std::thread reader_;
  std::string received_;
  fs::path mounted_;
  bool locked_ = false;
  int sock_ = -1;
  int stop_[2] = {-1, -1};
};

}  // namespace pathkinds
