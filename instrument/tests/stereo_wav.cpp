/*
 * Reads a RIFF WAVE file into two float vectors by walking its chunks. A "fmt " chunk decides
 * whether the samples are two channels of 32-bit values. A later "data" chunk is then cut into
 * interleaved left/right pairs. Anything else gives empty vectors.
 */
#include "stereo_wav.h"

#include "files.h"

#include <cstdint>
#include <cstring>

namespace {

// Little-endian reads from unsigned bytes; callers keep the last byte read inside the string, as
// the chunk loop's at + 8 bound does.
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

StereoWav read_stereo_wav(const std::string& path) {
  StereoWav wav;
  const std::string bytes = testsupport::read_file(path);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return wav;
  }
  bool stereo_floats = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const size_t size = le32(bytes, at + 4);
    const size_t body = at + 8;
    // A chunk claiming more bytes than remain ends the walk, keeping samples already read.
    if (body + size > bytes.size()) break;
    if (id == "fmt ") {
      stereo_floats = size >= 16 && le16(bytes, body + 2) == 2 && le16(bytes, body + 14) == 32;
    } else if (id == "data" && stereo_floats) {
      // A trailing partial frame of fewer than 8 bytes is dropped.
      for (size_t i = body; i + 8 <= body + size; i += 8) {
        float l, r;
        std::memcpy(&l, bytes.data() + i, 4);
        std::memcpy(&r, bytes.data() + i + 4, 4);
        wav.left.push_back(l);
        wav.right.push_back(r);
      }
    }
    // Chunks are padded to even length, so an odd size skips one more byte; size 5 with its body
    // at 20 moves on to 26.
    at = body + size + (size & 1);
  }
  return wav;
}
