// Fuzz target for the resource-image reader: mounts the input as an image held in memory and, if
// it is accepted, opens and reads every entry through the stream calls and lists its directories.
#include <cstddef>
#include <cstdint>

#include "corefile/corefile.h"
#include "runtime/coremem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  corefile_reset();
  if (corefile_mountmemory(data, size)) {
    // An accepted directory keeps every entry inside the input, so size + 1 bytes hold any entry.
    char *buffer = static_cast<char *>(wrap_malloc(size + 1));
    for (uint32_t i = 0; buffer != nullptr && i < corefile_image.numfiles; ++i) {
      COREFILE file;
      if (!corefile_open(corefile_image.names[i], &file, 0)) continue;
      corefile_read(buffer, 1, corefile_fsize(&file), &file);
      corefile_rewind(&file);
      corefile_gets(buffer, static_cast<int>(size + 1), &file);
      corefile_seek(&file, corefile_fsize(&file) / 2, 0);
      corefile_seek(&file, -1, 1);
      (void)corefile_feof(&file);
      (void)corefile_tell(&file);
      corefile_close(&file);
    }
    if (buffer != nullptr) wrap_free(buffer);
    corefile_readdir("*.*");
    for (int32_t i = 0; i < corefile_numfiles; ++i) {
      if (!corefile_filelist[i].isdir) continue;
      corefile_chdir(corefile_filelist[i].name);
      corefile_readdir("*.ch8");
      corefile_chdir("..");
      break;
    }
  }
  corefile_reset();
  return 0;
}
