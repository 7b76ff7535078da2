// The file layer: named files read from a mounted resource image ("CORE") or from loose files
// under a mounted directory, through a handle record the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct COREFILE {
  FILE *fp = nullptr;  // directory mode: the open file; image mode: null
  int32_t index = 0;   // image mode: entry number
  int32_t pos = 0;     // image mode: absolute position in the image; directory mode: in the file
  int32_t size = 0;    // bytes of the opened file
  int32_t hash = 0;    // image mode: hash of the requested name
};

struct COREIMAGE {
  void *data = nullptr;  // image mode: the shared FILE*; directory mode: the directory name
  uint32_t romsize = 0;
  uint32_t numfiles = 0;
  uint32_t *offsets = nullptr;
  char **names = nullptr;
  int32_t *hashes = nullptr;
};

extern int32_t corefile_mounttype;
extern COREIMAGE corefile_image;

int corefile_mountimage(const char *name, int type);
void corefile_closeimage();
int readheader();
int corefile_open(const char *name, COREFILE *file, int mode);
void corefile_read(void *buffer, int size, int count, COREFILE *file);
void corefile_write(const void *buffer, int size, int count, COREFILE *file);
void corefile_seek(COREFILE *file, int offset, int whence);
int corefile_tell(COREFILE *file);
int corefile_fsize(COREFILE *file);
void corefile_close(COREFILE *file);
void corefile_gets(char *buffer, int n, COREFILE *file);
int corefile_feof(COREFILE *file);
void corefile_rewind(COREFILE *file);
void *corefile_loadbuffer(const char *name);
void corefile_savebuffer(const char *name, const void *buffer, int size);
int32_t corefile_gethash(const char *name);
void file_downcase(char *dst, const char *src, int n);

// Mounts a directory like corefile_mountimage(name, 2), but reads it one level at a time: the
// mount reads the directory's own entries, and each listing reads its browsing directory anew,
// so nothing below the levels a person enters is ever walked. Subdirectories are listed whether
// or not they hold files. Returns 1/0 like corefile_mountimage.
int corefile_mountfolder(const char *name);

// Mounts a resource image held in memory (the bytes are copied), read like a stand-alone image
// file. Used by the fuzz target and the tests; returns 1/0 like corefile_mountimage.
int corefile_mountmemory(const void *data, size_t size);

// Unmounts and puts the file layer back to its start-up state (tests only).
void corefile_reset();

// Directory listing of the mounted source: one browsing directory at a time, its subdirectories
// first, then its files with a given extension.
struct COREDIRENTRY {
  char *display = nullptr;  // shown text: "[name]" for a directory, else the file's name here
  char *name = nullptr;     // directory: its own name, for corefile_chdir; file: its stored name
  int32_t size = 0;         // file in a resource image: its data size; otherwise 0
  uint8_t isdir = 0;        // 1 for a directory entry
};

extern COREDIRENTRY *corefile_filelist;  // the listing; room for the mounted file count + 1
extern int32_t corefile_numfiles;        // valid entries in corefile_filelist

// Rebuilds the listing for the browsing directory; only the pattern's extension (".ch8" of
// "*.ch8") matters, matched regardless of case; several patterns are separated by ";"
// ("*.ch8;*.8o"); ".*" or a pattern without "." lists every file.
void corefile_readdir(const char *pattern);
// Changes the browsing directory: ".", "..", a name to enter, or a path beginning with "/".
void corefile_chdir(const char *dir);
// The browsing directory: "/" for the root, otherwise like "/games/".
const char *corefile_getpath();
// Adds a name to the listing's directory-name table unless it is there already.
void corefile_adddir(const char *name);
// Scans the directory tree under path (the mounted directory): store 0 only counts the files into
// corefile_image.numfiles, store 1 also records their relative paths in corefile_image.names.
// Only regular files are recorded; each directory is entered once, however many links lead to
// it, and links to directories outside path are not followed.
void corefile_opendir(const char *path, int store);
