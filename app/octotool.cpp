// Octo sources in the executable. The tool modes assemble a source to a program file (and its
// symbols) or disassemble a program file to source; the loader hook assembles a .8o file named
// for a run, picked on the selection screen or dropped on the window, so the rest of the loader
// (program database by SHA-1, profile choice, player) sees an ordinary program image; the watch
// polls the running source's size and modification time and restarts it when it changes.
#include "app/octotool.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/cmdline.h"
#include "corefile/corefile.h"
#include "disassembler/disasm.h"
#include "emulator/main.h"
#include "fileout/fileout.h"
#include "player/playcontrols.h"

AppWatch app_watchstate;

namespace {

// The error of a source standing in as the idle program stays on the screen until the source
// changes (an hour at most); that of a change the running program survives, ten seconds.
constexpr uint32_t kErrorFrames = 50 * 3600;
constexpr uint32_t kChangeErrorFrames = PLAYCONTROLS_NOTICEFRAMES * 10;

// Sources and programs larger than this are refused before they are read.
constexpr int64_t kMaxInput = 64 << 20;

// Reads a whole regular file. Returns 1, or 0 with the reason in *why.
int read_file(const std::string &path, std::string *out, std::string *why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return *why = std::strerror(errno), 0;
  if (S_ISDIR(st.st_mode)) return *why = "is a directory", 0;
  if (!S_ISREG(st.st_mode)) return *why = "is not a regular file", 0;
  if (st.st_size > kMaxInput) return *why = "is larger than 64 MiB", 0;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return *why = std::strerror(errno), 0;
  out->clear();
  char buf[65536];
  size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out->append(buf, got);
    if (static_cast<int64_t>(out->size()) > kMaxInput) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return *why = "read error", 0;
  if (static_cast<int64_t>(out->size()) > kMaxInput) return *why = "is larger than 64 MiB", 0;
  return 1;
}

// Writes bytes to path, or to standard output for "-". Returns 1, or 0 with the reason.
int write_file(const std::string &path, std::string_view data, std::string *why) {
  if (path == "-") {
    const bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size() && std::fflush(stdout) == 0;
    return ok ? 1 : (*why = "cannot write standard output", 0);
  }
  return fileout_write(path, data.data(), data.size(), why);
}

int assemble_text(const std::string &text, const std::string &filename, OctoProgram *program, std::string *error) {
  *program = OctoProgram{};
  if (octo_assemble(text, filename, program)) return 1;
  *error = program->error.empty() ? filename + ": the source could not be assembled" : program->error;
  return 0;
}

bool stat_file(const std::string &path, int64_t *mtime, int64_t *size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

}  // namespace

bool app_issource(const std::string &name) {
  if (name.size() < 3) return false;
  const std::string ext = name.substr(name.size() - 3);
  return ext[0] == '.' && ext[1] == '8' && (ext[2] == 'o' || ext[2] == 'O');
}

int app_assemblefile(const std::string &path, OctoProgram *program, std::string *error, int *status) {
  std::string text, why;
  if (!read_file(path, &text, &why)) {
    *error = "cannot read source '" + path + "': " + why;
    *status = 2;
    return 0;
  }
  if (!assemble_text(text, path, program, error)) {
    *status = 1;
    return 0;
  }
  *status = 0;
  return 1;
}

Chip8Platform app_sourceplatform(const OctoProgram &program) {
  if (program.usesxochip) return CHIP8_PLATFORM_XOCHIP;
  if (program.usesschip) return CHIP8_PLATFORM_SCHIPMODERN;
  return CHIP8_PLATFORM_MODERN;
}

int app_runtool(const AppOptions &o) {
  std::string error, why;
  if (!o.assemble.empty()) {
    OctoProgram program;
    int status = 0;
    if (!app_assemblefile(o.assemble, &program, &error, &status)) {
      // A source error is the assembler's own FILE:LINE:COL line, as editors read it.
      std::fprintf(stderr, status == 1 ? "%s\n" : "tellarix: %s\n", error.c_str());
      return status;
    }
    const std::string_view bytes(reinterpret_cast<const char *>(program.bytes.data()), program.bytes.size());
    if (!write_file(o.output, bytes, &why)) {
      std::fprintf(stderr, "tellarix: cannot write '%s': %s\n", o.output.c_str(), why.c_str());
      return 2;
    }
    if (!o.symbols.empty() && !write_file(o.symbols, octo_symbols(program), &why)) {
      std::fprintf(stderr, "tellarix: cannot write symbols '%s': %s\n", o.symbols.c_str(), why.c_str());
      return 2;
    }
    return 0;
  }
  std::string bytes;
  if (!read_file(o.disassemble, &bytes, &why)) {
    std::fprintf(stderr, "tellarix: cannot read program '%s': %s\n", o.disassemble.c_str(), why.c_str());
    return 2;
  }
  const std::string text = octo_disassemble(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
  const std::string out = o.output.empty() ? "-" : o.output;
  if (!write_file(out, text, &why)) {
    std::fprintf(stderr, "tellarix: cannot write '%s': %s\n", out.c_str(), why.c_str());
    return 2;
  }
  return 0;
}

namespace {

// A source's text through the file layer. Returns 1, or 0 with the error.
int read_layer(const char *name, std::string *text, std::string *error) {
  COREFILE file;
  if (!corefile_open(name, &file, 0)) {
    *error = std::string("cannot open source '") + name + "'";
    return 0;
  }
  if (file.size < 0 || file.size > kMaxInput) {
    corefile_close(&file);
    *error = std::string("cannot read source '") + name + "'";
    return 0;
  }
  text->assign(static_cast<size_t>(file.size), '\0');
  if (file.size > 0) corefile_read(text->data(), 1, file.size, &file);
  const bool failed = file.fp != nullptr && (std::ferror(file.fp) || std::feof(file.fp));
  corefile_close(&file);
  if (failed) {
    *error = std::string("cannot read source '") + name + "'";
    return 0;
  }
  return 1;
}

}  // namespace

int app_sourceimage(const char *name, std::vector<uint8_t> *image) {
  if (name == nullptr || !app_issource(name)) return -1;
  std::string text, error;
  OctoProgram program;
  if (!read_layer(name, &text, &error) || !assemble_text(text, name, &program, &error)) return 0;
  *image = std::move(program.bytes);
  return 1;
}

OctoProgram app_lastsource;

int app_loadsource(const char *name, std::vector<uint8_t> *image, Chip8Platform *hint, std::string *error) {
  app_lastsource = OctoProgram{};
  if (name == nullptr || !app_issource(name)) return -1;
  std::string text;
  if (!read_layer(name, &text, error)) return 0;
  OctoProgram program;
  if (!assemble_text(text, name, &program, error)) {
    if (!app_watchstate.idleonerror) return 0;
    *image = {0x12, 0x00};  // jump 0x200: stands still until the source is mended
    *hint = CHIP8_PLATFORM_MODERN;
    return 1;
  }
  *image = std::move(program.bytes);
  *hint = app_sourceplatform(program);
  app_lastsource = std::move(program);
  return 1;
}

void app_watch(const std::string &path, const std::string &name) {
  AppWatch &w = app_watchstate;
  const bool idle = w.idleonerror;
  w = AppWatch{};
  w.idleonerror = idle;
  w.path = path;
  w.name = name;
  if (!path.empty()) stat_file(path, &w.mtime, &w.size);
}

int app_watchpoll() {
  AppWatch &w = app_watchstate;
  if (w.path.empty()) return 0;
  int64_t mtime = 0, size = 0;
  if (!stat_file(w.path, &mtime, &size) || (mtime == w.mtime && size == w.size)) return 0;
  w.mtime = mtime;
  w.size = size;
  OctoProgram program;
  std::string error;
  int status = 0;
  if (!app_assemblefile(w.path, &program, &error, &status)) {
    // The running program goes on; the error is shown until the next change.
    w.lasterror = error;
    playcontrols_notice(error, kChangeErrorFrames);
    return 0;
  }
  w.lasterror.clear();
  playcontrols_store();
  coremain_loadprogram(w.name.c_str());
  if (!coremain_state.sourceerror.empty()) {
    // Changed again between the two reads: the next poll sees it.
    w.lasterror = coremain_state.sourceerror;
    playcontrols_notice(w.lasterror, kErrorFrames);
    return 0;
  }
  ++w.reloads;
  playcontrols_notice("reloaded");
  return 1;
}

void app_watchreset() { app_watchstate = AppWatch{}; }

void app_watchloaded() {
  // The idle program stands in for a source with errors: its error stays on the screen.
  if (!coremain_state.sourceerror.empty()) {
    app_watchstate.lasterror = coremain_state.sourceerror;
    playcontrols_notice(coremain_state.sourceerror, kErrorFrames);
  }
}
