// Save states. The machine's field list (chip8_visit) and the host's few values beside it
// (fields() below) drive everything: capturing the machine into an image, checking an image, and
// putting it back, both parts through the one image writer and reader of machine/chip8state.h. An image is a row of sections, each a 4-byte tag, a 32-bit length and the
// section's fields as they lie in memory (little-endian hosts): the machine's, then the host's.
// Loading parses into a scratch machine first and checks every value the emulator relies on, so
// a refused file leaves the running machine exactly as it was.
#include "player/statefile.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "machine/chip8.h"
#include "machine/chip8state.h"
#include "machine/chip8xo.h"
#include "hw_common/timer.h"
#include "player/rle.h"
#include "runtime/debug.h"
#include "settings/settings_io.h"
#include "sound/soundsystem.h"

static_assert(std::endian::native == std::endian::little, "state images are little-endian");

namespace {

constexpr char kMagic[8] = {'T', 'L', 'X', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t kNoOffset = 0xFFFFFFFF;  // the sample voice plays its own block

// What the image holds after the machine's own fields (machine/chip8state.h): values kept
// relative to the clock or to program memory, the voices' playing state, the picture size and the
// instruction variant.
struct Extra {
  uint32_t timerage = 0;  // ms since the last timer step
  int32_t bitmapwidth = 0, bitmapheight = 0;
  int32_t emulationmode = 0;
  uint32_t sampleplaying = 0, sampleloop = 0, samplefrequency = 0, samplelength = 0, samplesize = 0,
           samplestep = 0, sampleoffset = kNoOffset;
  uint64_t sampleposition = 0;
  uint32_t beepplaying = 0, beeploop = 0;
  uint64_t beepposition = 0;
  uint32_t patternplaying = 0;
  uint64_t patternposition = 0;
};

// The host's part of the image, after the machine's sections. Order is the image layout; a new
// field goes at the end of its section, with a version bump.
template <typename V>
void fields(V &v, Extra &x) {
  v.section("HOST");
  v.field(x.timerage);
  v.field(x.bitmapwidth);
  v.field(x.bitmapheight);
  v.section("SND ");
  v.field(x.sampleplaying);
  v.field(x.sampleloop);
  v.field(x.samplefrequency);
  v.field(x.samplelength);
  v.field(x.samplesize);
  v.field(x.samplestep);
  v.field(x.sampleoffset);
  v.field(x.sampleposition);
  v.field(x.beepplaying);
  v.field(x.beeploop);
  v.field(x.beepposition);
  v.field(x.patternplaying);
  v.field(x.patternposition);
  v.section("SET ");
  v.field(x.emulationmode);
  v.end();
}

Extra capture_extra() {
  Extra x;
  x.timerage = ZVL_timer_getmillis() - chip8.chiptime;
  x.bitmapwidth = chip8.chip8bitmap.width;
  x.bitmapheight = chip8.chip8bitmap.height;
  x.emulationmode = chip8settings.chip_emulationmode;
  Soundsystem_Lock();
  const Sound &s = chip8.tellarixsound;
  x.sampleplaying = s.playing;
  x.sampleloop = s.loop;
  x.samplefrequency = s.frequency;
  x.samplelength = s.length;
  x.samplesize = s.size;
  x.samplestep = s.step;
  x.sampleposition = s.position;
  const auto *d = static_cast<const uint8_t *>(s.data);
  x.sampleoffset = d >= chip8.chip_memory && d < chip8.chip_memory + CHIP8_MEMORYSIZE
                       ? static_cast<uint32_t>(d - chip8.chip_memory)
                       : kNoOffset;
  x.beepplaying = chip8beep.playing;
  x.beeploop = chip8beep.loop;
  x.beepposition = chip8beep.position;
  x.patternplaying = chip8xo.chip_patternvoice.playing;
  x.patternposition = chip8xo.chip_patternvoice.position;
  Soundsystem_Unlock();
  return x;
}

bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// The host's values the emulator relies on, checked before anything is applied (the machine's
// own are checked by chip8_checkstate).
std::string check(const Extra &x) {
  if (!((x.bitmapwidth == 64 && x.bitmapheight == 32) || (x.bitmapwidth == 128 && x.bitmapheight == 64)))
    return "picture size";
  if (!in(x.emulationmode, 0, 1)) return "a switch that is neither 0 nor 1";
  if (x.sampleplaying > 1 || x.sampleloop > 1 || x.beepplaying > 1 || x.beeploop > 1 || x.patternplaying > 1)
    return "sound switch";
  if (x.samplesize != x.samplelength) return "sample size";
  if (x.sampleoffset != kNoOffset &&
      (x.sampleoffset >= static_cast<uint32_t>(CHIP8_MEMORYSIZE) ||
       x.samplelength > static_cast<uint32_t>(CHIP8_MEMORYSIZE) - x.sampleoffset))
    return "sample outside program memory";
  if (x.sampleoffset == kNoOffset && x.sampleplaying) return "sample outside program memory";
  if ((x.sampleposition >> 8) > x.samplelength) return "sample position";
  if ((x.patternposition >> 8) > static_cast<uint64_t>(CHIP8XO_VOICESAMPLES)) return "pattern position";
  return std::string();
}

void put_sound(Sound *s, uint32_t playing, uint32_t loop, uint64_t position) {
  if (playing) {
    Soundsystem_PlaySound(s, 0);  // joins the voice table; position and loop are set below
    s->position = position;
  } else {
    Soundsystem_StopSound(s);
  }
  s->loop = loop;
}

void put_u32(std::vector<uint8_t> &out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
uint32_t get_u32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void player_capture(std::vector<uint8_t> *image) {
  chip8_saveimage(chip8, image);
  Extra x = capture_extra();
  Chip8ImageWriter w{image};
  fields(w, x);
}

void player_captureextra(std::vector<uint8_t> *part) {
  part->clear();
  Extra x = capture_extra();
  Chip8ImageWriter w{part};
  fields(w, x);
}

size_t player_imagesize() {
  static const size_t size = [] {
    Extra x;
    std::vector<uint8_t> image;
    Chip8ImageWriter w{&image};
    fields(w, x);
    return chip8_imagesize() + image.size();
  }();
  return size;
}

void (*player_stateapplied)() = nullptr;

int player_apply(const uint8_t *image, size_t size, std::string *why) {
  const size_t machinesize = chip8_imagesize();
  if (size != player_imagesize()) {
    *why = "the image is not this version's size";
    return 0;
  }
  auto scratch = std::make_unique<Chip8Machine>();
  if (!chip8_loadimage(*scratch, image, machinesize, why)) return 0;
  Extra x;
  Chip8ImageReader r;
  r.data = image + machinesize;
  r.size = size - machinesize;
  fields(r, x);
  if (!r.ok) {
    *why = r.why;
    return 0;
  }
  std::string bad = chip8_checkstate(*scratch);
  if (bad.empty()) bad = check(x);
  if (!bad.empty()) {
    *why = "impossible " + bad;
    return 0;
  }
  // The image is sound: read it again, this time into the machine. The mixer reads program memory
  // and the sound records under the sound system's lock, so both change under it too.
  Soundsystem_Lock();
  chip8_loadimage(chip8, image, machinesize, why);
  chip8.chiptime = ZVL_timer_getmillis() - x.timerage;
  chip8.chip8bitmap.width = x.bitmapwidth;
  chip8.chip8bitmap.height = x.bitmapheight;
  chip8settings.chip_emulationmode = x.emulationmode;
  chip8_resolveswitches();
  Sound &s = chip8.tellarixsound;
  s.frequency = x.samplefrequency;
  s.length = x.samplelength;
  s.size = x.samplesize;
  s.step = x.samplestep;
  s.data = x.sampleoffset == kNoOffset ? chip8.tellarixstreamblock : chip8.chip_memory + x.sampleoffset;
  put_sound(&s, x.sampleplaying, x.sampleloop, x.sampleposition);
  put_sound(&chip8beep, x.beepplaying, x.beeploop, x.beepposition);
  if (chip8xo.chip_patternvoice.data != nullptr) {
    chip8xo_restorevoice();
    put_sound(&chip8xo.chip_patternvoice, x.patternplaying, 1, x.patternposition);
  }
  Soundsystem_Unlock();
  if (player_stateapplied) player_stateapplied();
  return 1;
}

void player_encodestate(const PlayerProgram &program, std::vector<uint8_t> *file) {
  std::vector<uint8_t> image;
  player_capture(&image);
  file->assign(PLAYER_STATEHEADER, 0);
  std::memcpy(file->data(), kMagic, 8);
  put_u32(*file, 8, PLAYER_STATEVERSION);
  put_u32(*file, 12, PLAYER_STATEHEADER);
  std::memcpy(file->data() + 16, program.sha1, 20);
  put_u32(*file, 36, program.size);
  put_u32(*file, 40, program.checksum);
  put_u32(*file, 44, static_cast<uint32_t>(image.size()));
  player_rleencode(image.data(), image.size(), file);
  put_u32(*file, 48, static_cast<uint32_t>(file->size() - PLAYER_STATEHEADER));
  put_u32(*file, 52, player_crc32(0, image.data(), image.size()));
  put_u32(*file, 56, player_crc32(0, file->data(), 56));
}

int player_decodestate(const uint8_t *data, size_t size, const PlayerProgram &program,
                       std::vector<uint8_t> *image, std::string *why) {
  if (size < 8 || std::memcmp(data, kMagic, 8) != 0) {
    *why = "not a tellarix state file";
    return 0;
  }
  if (size < PLAYER_STATEHEADER) {
    *why = "truncated (" + std::to_string(size) + " bytes, the header alone has " +
           std::to_string(PLAYER_STATEHEADER) + ")";
    return 0;
  }
  if (player_crc32(0, data, 56) != get_u32(data + 56)) {
    *why = "damaged (header checksum does not match)";
    return 0;
  }
  const uint32_t version = get_u32(data + 8);
  if (version != PLAYER_STATEVERSION) {
    *why = "version " + std::to_string(version) + ", this build reads version " +
           std::to_string(PLAYER_STATEVERSION);
    return 0;
  }
  if (get_u32(data + 12) != PLAYER_STATEHEADER) {
    *why = "damaged (a header of " + std::to_string(get_u32(data + 12)) + " bytes, this version's has " +
           std::to_string(PLAYER_STATEHEADER) + ")";
    return 0;
  }
  static const uint8_t unknown[20] = {};
  const bool both_sha1 = std::memcmp(data + 16, unknown, 20) != 0 && std::memcmp(program.sha1, unknown, 20) != 0;
  if ((both_sha1 && std::memcmp(data + 16, program.sha1, 20) != 0) || get_u32(data + 36) != program.size ||
      get_u32(data + 40) != program.checksum) {
    char text[96];
    std::snprintf(text, sizeof text, "of another program (%u bytes, checksum %04x; this one: %u bytes, %04x)",
                  get_u32(data + 36), get_u32(data + 40), program.size, program.checksum);
    *why = text;
    return 0;
  }
  const uint32_t imagesize = get_u32(data + 44), codesize = get_u32(data + 48);
  if (imagesize != player_imagesize()) {
    *why = "damaged (machine image of " + std::to_string(imagesize) + " bytes)";
    return 0;
  }
  if (codesize != size - PLAYER_STATEHEADER) {
    *why = codesize > size - PLAYER_STATEHEADER
               ? "truncated (" + std::to_string(size) + " of " + std::to_string(codesize + PLAYER_STATEHEADER) + " bytes)"
               : "damaged (" + std::to_string(size - PLAYER_STATEHEADER - codesize) + " bytes too many)";
    return 0;
  }
  image->assign(imagesize, 0);
  if (!player_rledecode(data + PLAYER_STATEHEADER, codesize, image->data(), imagesize, false) ||
      player_crc32(0, image->data(), imagesize) != get_u32(data + 52)) {
    *why = "damaged (contents do not match their checksum)";
    image->clear();
    return 0;
  }
  return 1;
}

int player_savestate(const char *path, const PlayerProgram &program) {
  std::vector<uint8_t> file;
  player_encodestate(program, &file);
  std::string why;
  if (!settings_writefile(path, file.data(), file.size(), &why)) {
    _dbg_printf("state file '%s' not written: %s\n", path, why.c_str());
    return 0;
  }
  return 1;
}

int player_loadstate(const char *path, const PlayerProgram &program) {
  std::vector<uint8_t> bytes, image;
  std::string why;
  bool absent = false;
  if (!settings_readfile(path, PLAYER_STATEFILE_MAX, &bytes, &absent, &why)) {
    _dbg_printf("state file '%s' cannot be read: %s\n", path, absent ? "there is none" : why.c_str());
    return 0;
  }
  if (!player_decodestate(bytes.data(), bytes.size(), program, &image, &why) ||
      !player_apply(image.data(), image.size(), &why)) {
    _dbg_printf("state file '%s' not loaded: %s\n", path, why.c_str());
    return 0;
  }
  return 1;
}

std::string player_slotpath(const std::string &sha1hex, int slot) {
  const std::string folder = settings_folder();
  if (folder.empty() || slot < 0 || slot >= PLAYER_SLOTS || sha1hex.size() != 40) return std::string();
  std::string name;
  for (char c : sha1hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folder + "/states/" + name + "." + std::to_string(slot) + ".state";
}
