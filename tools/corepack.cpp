// corepack: writes a resource image from files or directory trees, or lists one.
//
//   corepack -o OUT [-a HOST] NAME=PATH... DIR... FILE...
//       NAME=PATH stores the file PATH under NAME; a directory adds every file under it by its
//       relative path; a plain file is stored under its own file name. Names are stored lower
//       case with "/" between levels. With -a the image is appended to a copy of HOST, followed
//       by the four-byte position of the image, the form that mount type 1 reads.
//   corepack -l FILE
//       lists a stand-alone or appended image: data position, size and name of every entry.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 bad arguments.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corefile/corefile.h"
#include "runtime/debug.h"
#include "tools/corepack_image.h"

namespace {

int usage() {
  _dbg_printf(
      "usage: corepack -o OUT [-a HOST] NAME=PATH|DIR|FILE...\n"
      "       corepack -l FILE\n");
  return 2;
}

bool read_all(const std::string &path, std::vector<uint8_t> &data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int list_image(const char *path) {
  if (!corefile_mountimage(path, 0) && !corefile_mountimage(path, 1)) {
    _dbg_printf("corepack: %s is not a resource image\n", path);
    return 1;
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < corefile_image.numfiles; ++i) {
    uint32_t next =
        i + 1 < corefile_image.numfiles ? corefile_image.offsets[i + 1] : corefile_image.romsize;
    uint32_t size = next - corefile_image.offsets[i];
    total += size;
    _dbg_printf("%10u %10u %s\n", corefile_image.offsets[i], size, corefile_image.names[i]);
  }
  _dbg_printf("%u files, %llu bytes\n", corefile_image.numfiles,
              static_cast<unsigned long long>(total));
  corefile_closeimage();
  return 0;
}

int pack(const std::string &out, const std::string &host, const std::vector<std::string> &args) {
  std::vector<CorepackItem> items;
  std::string error;
  for (const std::string &arg : args) {
    size_t eq = arg.find('=');
    std::error_code ec;
    if (eq == std::string::npos && std::filesystem::is_directory(arg, ec)) {
      if (!corepack_adddirectory(arg, items, error)) {
        _dbg_printf("corepack: %s\n", error.c_str());
        return 1;
      }
      continue;
    }
    CorepackItem item;
    std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
    item.name =
        corepack_storedname(eq == std::string::npos ? std::filesystem::path(arg).filename().string()
                                                    : arg.substr(0, eq));
    if (!read_all(path, item.data)) {
      _dbg_printf("corepack: cannot read %s\n", path.c_str());
      return 1;
    }
    items.push_back(std::move(item));
  }
  std::vector<uint8_t> hostdata;
  if (!host.empty() && !read_all(host, hostdata)) {
    _dbg_printf("corepack: cannot read %s\n", host.c_str());
    return 1;
  }
  std::vector<uint8_t> image;
  if (hostdata.size() > INT32_MAX ||
      !corepack_build(items, static_cast<uint32_t>(hostdata.size()), image, error)) {
    _dbg_printf("corepack: %s\n",
                hostdata.size() > INT32_MAX ? "host file too large" : error.c_str());
    return 1;
  }
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(hostdata.data()),
             static_cast<std::streamsize>(hostdata.size()));
  file.write(reinterpret_cast<const char *>(image.data()),
             static_cast<std::streamsize>(image.size()));
  if (!host.empty()) {
    const uint32_t at = static_cast<uint32_t>(hostdata.size());
    const char trailer[4] = {static_cast<char>(at), static_cast<char>(at >> 8),
                             static_cast<char>(at >> 16), static_cast<char>(at >> 24)};
    file.write(trailer, 4);
  }
  file.close();
  if (!file) {
    _dbg_printf("corepack: cannot write %s\n", out.c_str());
    std::filesystem::remove(out);
    return 1;
  }
  _dbg_printf("corepack: %s: %zu files, %zu bytes\n", out.c_str(), items.size(), image.size());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out, host;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strcmp(a, "-l") == 0) {
      if (i + 2 != argc) return usage();
      return list_image(argv[i + 1]);
    }
    if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "-a") == 0) {
      if (i + 1 >= argc) return usage();
      (a[1] == 'o' ? out : host) = argv[++i];
    } else if (a[0] == '-') {
      return usage();
    } else {
      inputs.emplace_back(a);
    }
  }
  if (out.empty()) return usage();
  return pack(out, host, inputs);
}
