// Damaged Flash video for tests: an FLV file with its tag times rewritten the
// way broken encoders and stream recorders write them (a jump of 2^31 ms,
// negative or random times, a huge H.264 composition offset, or a long pause).
// No library dependency.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace trevalo::test {

enum class TFlvTimes {
  Jump,               // tags from 1 s on are 2^31 ms later
  Negative,           // every third tag has a negative time
  Random,             // every tag has a random time
  CompositionOffset,  // H.264 pictures from 1 s on are shown 2^23 - 1 ms after they are decoded
  Pause,              // tags from 1 s on are 30 s later: a real pause in a recording
  Constant,           // tags from 0.2 s on all have the time 0.2 s
  Reversed,           // tags from 0.2 s on run backwards, ten times slower than they should run forwards
  Drift,              // every media tag from 1 s on is 2 s later than it should be after the one before
};

namespace flv {

inline uint32_t Read24(const std::string& Data, size_t At) {
  return uint32_t{static_cast<uint8_t>(Data[At])} << 16 | uint32_t{static_cast<uint8_t>(Data[At + 1])} << 8 |
         static_cast<uint8_t>(Data[At + 2]);
}

inline void Write24(std::string& Data, size_t At, uint32_t Value) {
  Data[At] = static_cast<char>(Value >> 16);
  Data[At + 1] = static_cast<char>(Value >> 8);
  Data[At + 2] = static_cast<char>(Value);
}

}  // namespace flv

// The file with its tag times rewritten; an input that is no FLV comes back unchanged.
inline std::string RewriteFlvTimes(std::string Flv, TFlvTimes How, uint32_t Seed = 1) {
  if (Flv.size() < 13 || Flv.compare(0, 3, "FLV") != 0) return Flv;
  std::mt19937 random(Seed);
  constexpr size_t kTagHeader = 11;
  size_t at = 9 + 4;  // the header, then the size of the tag before the first
  for (int tag = 0; at + kTagHeader <= Flv.size(); ++tag) {
    const uint8_t type = static_cast<uint8_t>(Flv[at]);
    const uint32_t size = flv::Read24(Flv, at + 1);
    uint32_t time = flv::Read24(Flv, at + 4) | uint32_t{static_cast<uint8_t>(Flv[at + 7])} << 24;
    const bool media = type == 8 || type == 9;
    if (media) {
      switch (How) {
        case TFlvTimes::Jump: if (time >= 1000) time += 0x80000000u; break;
        case TFlvTimes::Negative: if (tag % 3 == 0) time = static_cast<uint32_t>(-static_cast<int32_t>(time + 500)); break;
        case TFlvTimes::Random: time = random(); break;
        case TFlvTimes::Pause: if (time >= 1000) time += 30000; break;
        case TFlvTimes::Constant: time = std::min<uint32_t>(time, 200); break;
        case TFlvTimes::Drift: if (time >= 1000) time += 2000 * static_cast<uint32_t>(tag); break;
        case TFlvTimes::Reversed: if (time > 200) time = 200 - (time - 200) / 10; break;
        case TFlvTimes::CompositionOffset:
          // Video tag of H.264 (codec 7) holding a picture (packet type 1).
          if (type == 9 && time >= 1000 && size >= 5 && (static_cast<uint8_t>(Flv[at + kTagHeader]) & 0x0F) == 7 &&
              Flv[at + kTagHeader + 1] == 1)
            flv::Write24(Flv, at + kTagHeader + 2, 0x7FFFFF);
          break;
      }
      flv::Write24(Flv, at + 4, time & 0xFFFFFF);
      Flv[at + 7] = static_cast<char>(time >> 24);
    }
    at += kTagHeader + size + 4;
  }
  return Flv;
}

}  // namespace trevalo::test
