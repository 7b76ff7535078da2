// Script mode: commands read a line at a time from a file or standard input, answers printed to
// standard output and flushed at once, so a test or another program can talk to the debugger
// line by line.
#include "debugger/dbgscript.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "debugger/debugger.h"
#include "machine/chip8.h"

namespace {

struct DbgScript {
  FILE *in = nullptr;
  FILE *out = nullptr;  // the answers: standard output as it was at the start
  bool ownsfile = false;
  bool finished = false;
};
DbgScript g_script;

void print_line(const std::string &line) {
  FILE *out = g_script.out ? g_script.out : stdout;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

bool next_command(std::string *line) { return dbgscript_nextline(line); }

}  // namespace

int dbgscript_open(const std::string &path, std::string *error) {
  dbgscript_close();
  if (path == "-") {
    g_script.in = stdin;
  } else {
    g_script.in = std::fopen(path.c_str(), "r");
    if (g_script.in == nullptr) {
      *error = "cannot read debug script '" + path + "'";
      return 0;
    }
    g_script.ownsfile = true;
  }
  g_script.finished = false;
  // Standard output carries the answers alone: the system's own messages go to standard error
  // for the rest of the run.
  std::fflush(stdout);
  const int answers = ::dup(1);
  if (answers >= 0 && (g_script.out = ::fdopen(answers, "w")) != nullptr) ::dup2(2, 1);
  dbg.print = print_line;
  dbg.nextcommand = next_command;
  return 1;
}

void dbgscript_openstream(FILE *in) {
  dbgscript_close();
  g_script.in = in;
  dbg.print = print_line;
  dbg.nextcommand = next_command;
}

bool dbgscript_nextline(std::string *line) {
  line->clear();
  if (g_script.in == nullptr) return false;
  char buffer[4096];
  if (std::fgets(buffer, sizeof buffer, g_script.in) == nullptr) return false;
  size_t n = std::strlen(buffer);
  const bool whole = n > 0 && buffer[n - 1] == '\n';
  if (!whole && n == sizeof buffer - 1) {
    // Skip the rest of an overlong line.
    int ch;
    while ((ch = std::fgetc(g_script.in)) != EOF && ch != '\n') {
    }
  }
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) --n;
  line->assign(buffer, n);
  // A NUL inside the line ends it.
  line->resize(std::strlen(line->c_str()));
  return true;
}

void dbgscript_finish(const char *why) {
  if (g_script.finished || !dbg.on) return;
  g_script.finished = true;
  if (chip8.chip_exit == 0 && dbg.print) dbg.print(dbg_stopline(why));
}

void dbgscript_close() {
  if (g_script.ownsfile && g_script.in) std::fclose(g_script.in);
  if (g_script.out) std::fflush(g_script.out);
  g_script = DbgScript{};
}
