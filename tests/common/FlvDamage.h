// Damaged Flash video for tests: an FLV file whose video tags keep their
// headers but carry scrambled pictures, as a bad download or a failing disk
// leaves them, or whose sound is gone. No library dependency.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "common/FlvTimes.h"

namespace trevalo::test {

// The file with the picture bytes of every Nth video tag (counting from the
// first) replaced by random bytes; the tag's first byte (codec and frame kind)
// stays. An input that is no FLV comes back unchanged.
inline std::string ScrambleFlvPictures(std::string Flv, int EveryNth, uint32_t Seed = 7) {
  if (Flv.size() < 13 || Flv.compare(0, 3, "FLV") != 0 || EveryNth < 1) return Flv;
  std::mt19937 random(Seed);
  constexpr size_t kTagHeader = 11;
  size_t at = 9 + 4;
  for (int video = 0; at + kTagHeader <= Flv.size();) {
    const uint8_t type = static_cast<uint8_t>(Flv[at]);
    const uint32_t size = flv::Read24(Flv, at + 1);
    if (at + kTagHeader + size > Flv.size()) break;
    if (type == 9 && size > 1 && video++ % EveryNth == EveryNth - 1)
      for (size_t i = at + kTagHeader + 1; i < at + kTagHeader + size; ++i) Flv[i] = static_cast<char>(random());
    at += kTagHeader + size + 4;
  }
  return Flv;
}

// The file without its sound: every audio tag goes but an AAC configuration
// tag, which declares the stream and carries no packet. The file still opens
// with its audio stream, which then never gives a packet. An input that is no
// FLV comes back unchanged.
inline std::string RemoveFlvSound(const std::string& Flv) {
  if (Flv.size() < 13 || Flv.compare(0, 3, "FLV") != 0) return Flv;
  constexpr size_t kTagHeader = 11;
  constexpr int kAac = 10;  // sound format in the first data byte's upper four bits
  std::string kept = Flv.substr(0, 9 + 4);
  size_t at = kept.size();
  while (at + kTagHeader <= Flv.size()) {
    const uint8_t type = static_cast<uint8_t>(Flv[at]);
    const uint32_t size = flv::Read24(Flv, at + 1);
    if (at + kTagHeader + size + 4 > Flv.size()) break;
    const bool aacConfiguration = size >= 2 && (static_cast<uint8_t>(Flv[at + kTagHeader]) >> 4) == kAac &&
                                  Flv[at + kTagHeader + 1] == 0;
    // A tag and the size field after it go together, so every size still names the tag before it.
    if (type != 8 || aacConfiguration) kept += Flv.substr(at, kTagHeader + size + 4);
    at += kTagHeader + size + 4;
  }
  return kept;
}

// The file with the size field of its first audio tag set to Size: the
// demuxer then reads the tags that follow (pictures included) as one sound
// packet. An input that is no FLV comes back unchanged.
inline std::string SetFirstAudioTagSize(std::string Flv, uint32_t Size) {
  if (Flv.size() < 13 || Flv.compare(0, 3, "FLV") != 0) return Flv;
  constexpr size_t kTagHeader = 11;
  for (size_t at = 9 + 4; at + kTagHeader <= Flv.size(); at += kTagHeader + flv::Read24(Flv, at + 1) + 4)
    if (Flv[at] == 8) {
      flv::Write24(Flv, at + 1, Size & 0xFFFFFF);
      break;
    }
  return Flv;
}

// The file with its first sound tag marked as 16-bit PCM instead of its own
// codec: the demuxer makes a stream of that one packet beside the real sound.
inline std::string FirstAudioTagAsPcm(std::string Flv) {
  if (Flv.size() < 13 || Flv.compare(0, 3, "FLV") != 0) return Flv;
  constexpr size_t kTagHeader = 11;
  for (size_t at = 9 + 4; at + kTagHeader < Flv.size(); at += kTagHeader + flv::Read24(Flv, at + 1) + 4)
    if (Flv[at] == 8) {
      Flv[at + kTagHeader] = static_cast<char>(3 << 4 | (Flv[at + kTagHeader] & 0x0F));
      break;
    }
  return Flv;
}

}  // namespace trevalo::test
