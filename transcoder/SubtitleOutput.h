// Subtitle output: a decoded subtitle re-timed to the base time unit, encoded,
// and written as one packet, or two for DVB subtitles (one that shows the
// subtitle and one that clears it).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {

// What one subtitle encoding needs besides the subtitle itself.
struct TSubtitleTarget {
  AVCodecContext* Encoder = nullptr;  // open; owned by the output file's stream
  AVRational InputTimeBase{1, 1000000};  // of the packet time stamp
  AVRational OutputTimeBase{1, 1000};    // of the stream the packets go to
  int StreamIndex = 0;
  bool ExitOnError = false;
  const void* LogSender = nullptr;  // the session, for the log
};

// Encodes Subtitle (its display times change: the encoder needs a start of 0)
// into Buffer, which grows to 1 MiB on first use and is kept for the next
// subtitle, and hands every packet to Write. A subtitle without PacketPts is
// skipped with an error line, or ends the run under ExitOnError. Throws
// FFmpegException when the encoder fails.
void EncodeSubtitle(const TSubtitleTarget& Target, int64_t PacketPts, AVSubtitle& Subtitle,
                    std::vector<uint8_t>& Buffer, const std::function<void(AVPacket&)>& Write);

}  // namespace trevalo
