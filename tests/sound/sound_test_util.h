// Helpers shared by the sound tests: records over test-owned sample data, mixing into vectors,
// and WAV files built byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corefile/corefile.h"
#include "sound/soundsystem.h"

namespace soundtest {

// A record playing test-owned 16-bit mono samples with the default gains.
inline Sound voice16(std::vector<int16_t> &samples, uint32_t step = 256, uint32_t loop = 0) {
  Sound s;
  s.channels = 1;
  s.bits = 16;
  s.length = static_cast<uint32_t>(samples.size());
  s.size = s.length * 2;
  s.frequency = 44100;
  s.step = step;
  s.loop = loop;
  s.volume = 255;
  s.leftvolume = 128;
  s.rightvolume = 128;
  s.panning = 128;
  s.data = samples.data();
  return s;
}

// The same over unsigned 8-bit samples.
inline Sound voice8(std::vector<uint8_t> &samples, uint32_t step = 256, uint32_t loop = 0) {
  Sound s;
  s.channels = 1;
  s.bits = 8;
  s.length = static_cast<uint32_t>(samples.size());
  s.size = s.length;
  s.frequency = 44100;
  s.step = step;
  s.loop = loop;
  s.volume = 255;
  s.leftvolume = 128;
  s.rightvolume = 128;
  s.panning = 128;
  s.data = samples.data();
  return s;
}

// Mixes `frames` frames of 16-bit output (channels as opened) and returns the samples.
inline std::vector<int16_t> mix16(uint32_t frames, uint32_t channels = 2) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels, 0x5555);
  ZVL_MixBuffers(out.data(), static_cast<uint32_t>(out.size() * 2));
  return out;
}

// The fields of a canonical 44-byte-header WAV file; the defaults make a valid 16-bit mono file.
struct WavSpec {
  std::string riff = "RIFF";
  std::string wave = "WAVE";
  std::string fmt = "fmt ";
  uint32_t fmtsize = 16;
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t frequency = 22050;
  uint16_t bits = 16;
  std::string datatag = "data";
  std::vector<uint8_t> data;
  int64_t datasize = -1;  // the size field; -1: the data's own size
  size_t extra = 0;       // bytes of fill after the data (a trailing chunk)
};

inline void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void puttag(std::vector<uint8_t> &b, const std::string &t) {
  for (size_t i = 0; i < 4; ++i) b.push_back(i < t.size() ? static_cast<uint8_t>(t[i]) : 0);
}

inline std::vector<uint8_t> make_wav(const WavSpec &w) {
  std::vector<uint8_t> b;
  const uint32_t datasize =
      w.datasize < 0 ? static_cast<uint32_t>(w.data.size()) : static_cast<uint32_t>(w.datasize);
  puttag(b, w.riff);
  put32(b, datasize + 36);
  puttag(b, w.wave);
  puttag(b, w.fmt);
  put32(b, w.fmtsize);
  put16(b, w.format);
  put16(b, w.channels);
  put32(b, w.frequency);
  put32(b, w.frequency * w.channels * (w.bits / 8));
  put16(b, w.channels * w.bits / 8);
  put16(b, w.bits);
  puttag(b, w.datatag);
  put32(b, datasize);
  b.insert(b.end(), w.data.begin(), w.data.end());
  b.insert(b.end(), w.extra, 0xEE);
  return b;
}

inline std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

inline uint32_t read32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint32_t read16(const std::vector<uint8_t> &b, size_t at) { return b[at] | (b[at + 1] << 8); }

// A fresh directory of loose files, mounted as the file layer's source while the object lives.
class TempMount {
 public:
  TempMount() {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("tellarix_sound_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TempMount() {
    corefile_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> read(const std::string &name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string &name) const { return std::filesystem::exists(dir_ / name); }
  // Mounts the directory (after the files are written: the mount lists them).
  void mount() const {
    testing::internal::CaptureStdout();
    const int ok = corefile_mountimage(dir_.c_str(), 2);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace soundtest
