// Script mode: the session's commands from a file (--debug-script FILE) or standard input
// (--debug -), the answers on standard output, one line each.
#pragma once

#include <cstdio>
#include <string>

// Opens the command source ("-" for standard input) and turns the debugger on. Returns 1, or 0
// with a one-line reason.
int dbgscript_open(const std::string &path, std::string *error);
// Reads the commands from an open stream (not closed here); the answers go to standard output
// as it is. For tests and the fuzz target.
void dbgscript_openstream(FILE *in);
// Reads the next command line; false at the end of the commands. Lines longer than 4095
// characters are cut there (the rest of the line is skipped).
bool dbgscript_nextline(std::string *line);
// Ends the session when the run ends elsewhere (the frame limit): says where it stood.
void dbgscript_finish(const char *why);
void dbgscript_close();
