// The file layer: named files read from a mounted resource image ("CORE") or from loose files
// under a mounted directory, through a handle record the caller owns.
#pragma once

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

// Unmounts and puts the file layer back to its start-up state (tests only).
void corefile_reset();
