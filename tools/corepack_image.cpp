// The packer's core: names normalised to the stored form, files collected from a directory tree,
// and the image laid out as header, directory (name length, name hash, name, data position) and
// the data of every file in directory order.
#include "tools/corepack_image.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corefile/corefile.h"

namespace {

// Writes v little-endian, low byte first, so 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::string corepack_storedname(const std::string &name) {
  std::string s = name;
  std::replace(s.begin(), s.end(), '\\', '/');
  file_downcase(s.data(), s.data(), static_cast<int>(s.size()));
  // Loops because prefixes can stack: "/./a" becomes "./a" and then "a".
  for (;;) {
    if (!s.empty() && s[0] == '/')
      s.erase(0, 1);
    else if (s.rfind("./", 0) == 0)
      s.erase(0, 2);
    else
      break;
  }
  return s;
}

bool corepack_adddirectory(const std::string &dir, std::vector<CorepackItem> &items,
                           std::string &error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "not a directory: " + dir;
    return false;
  }
  // Errors from opening or advancing the walk go into ec. The loop then stops, and the check after
  // it reports the error.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Directories, and entries whose type cannot be read, are skipped without an error.
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) {
      error = "cannot read " + it->path().string();
      return false;
    }
    CorepackItem item;
    // generic_string joins levels with "/" on every platform, so a nested file gets a name such as
    // "sub/a.txt".
    item.name = corepack_storedname(fs::relative(it->path(), dir).generic_string());
    item.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    items.push_back(std::move(item));
  }
  if (ec) {
    error = "cannot list " + dir + ": " + ec.message();
    return false;
  }
  return true;
}

bool corepack_build(std::vector<CorepackItem> items, uint32_t base, std::vector<uint8_t> &out,
                    std::string &error) {
  // Normalising before sorting makes names that differ only in case or slashes land side by side,
  // where the duplicate check below catches them.
  for (auto &item : items) item.name = corepack_storedname(item.name);
  std::sort(items.begin(), items.end(),
            [](const CorepackItem &a, const CorepackItem &b) { return a.name < b.name; });
  // The 12-byte header holds "CORE", the count and the end position. Each entry adds 12 bytes plus
  // its name, so the names "a" and "bc" give 12+13+14 = 39.
  uint64_t dirsize = 12;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].name.empty()) {
      error = "empty file name";
      return false;
    }
    if (i > 0 && items[i].name == items[i - 1].name) {
      error = "file name given twice: " + items[i].name;
      return false;
    }
    dirsize += 12 + items[i].name.size();
  }
  uint64_t end = base + dirsize;
  for (const auto &item : items) end += item.data.size();
  if (end > INT32_MAX) {  // handle positions are signed 32-bit
    error = "image too large";
    return false;
  }
  out.clear();
  out.reserve(static_cast<size_t>(end - base));
  out.insert(out.end(), {'C', 'O', 'R', 'E'});
  put32(out, static_cast<uint32_t>(items.size()));
  put32(out, static_cast<uint32_t>(end));
  // The first file's data follows the directory: with base 100 and dirsize 39 it starts at 139,
  // and each later file starts after the one before.
  uint32_t pos = static_cast<uint32_t>(base + dirsize);
  for (const auto &item : items) {
    put32(out, static_cast<uint32_t>(item.name.size()));
    put32(out, static_cast<uint32_t>(corefile_gethash(item.name.c_str())));
    out.insert(out.end(), item.name.begin(), item.name.end());
    put32(out, pos);
    pos += static_cast<uint32_t>(item.data.size());
  }
  // Data goes out in the same sorted order, so it matches the positions written above.
  for (const auto &item : items) out.insert(out.end(), item.data.begin(), item.data.end());
  return true;
}
