// Progress of a run: the figures of the first active video output and of the
// whole output, for the progress hook or as a status line, and the summary at the end.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

// The status line: appended pieces, cut at 1023 characters like a fixed buffer.
class TReportLine {
 public:
  // vsnprintf keeps each piece within 1023 characters, and the whole line is cut back to 1023 as
  // well.
  void Append(const char* Fmt, ...) __attribute__((format(printf, 2, 3))) {
    char piece[1024];
    va_list args;
    va_start(args, Fmt);
    std::vsnprintf(piece, sizeof piece, Fmt, args);
    va_end(args);
    FText.append(piece);
    if (FText.size() > 1023) FText.resize(1023);
  }
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

// Peak signal-to-noise ratio per plane and overall: of the last picture, or of
// the whole stream in the last report.
void AppendPsnr(TReportLine& Line, const TOutputStreamState& Out, bool Last) {
  const AVCodecContext& enc = *Out.Encoder;
  double errorSum = 0;
  double scaleSum = 0;
  Line.Append("PSNR=");
  // The luma plane counts at full size and each chroma plane at a quarter. In the last report the
  // sum covers every frame, so the scale is multiplied by the frame count.
  for (int j = 0; j < 3; ++j) {
    const double error = static_cast<double>(Last ? enc.error[j] : Out.Encoded.LastErrors[j]);
    double scale = static_cast<double>(enc.width) * enc.height * 255.0 * 255.0;
    if (Last) scale *= Out.FrameNumber;
    if (j) scale /= 4;
    errorSum += error;
    scaleSum += scale;
    Line.Append("%c:%2.2f ", "YUV"[j], -10.0 * std::log10(error / scale));
  }
  Line.Append("*:%2.2f ", -10.0 * std::log10(errorSum / scaleSum));
}

}  // namespace

void TTranscoder::Report(bool Last, int CurrentInput) {
  int64_t size = 0;
  if (AVIOContext* pb = OutputContext(0)->pb) {
    // What is on disk lags behind what was written by the output's buffer:
    // the position counts the buffered bytes too.
    size = std::max<int64_t>({ff::avio_size(pb), ff::avio_seek(pb, 0, SEEK_CUR), 0});
  }
  int frameNumber = -1;
  int fps = -1;
  float quality = -1.0f;
  // Starting high lets the smallest positive written time among the outputs win.
  double time = 1e10;
  bool videoSeen = false;
  TReportLine line;
  for (const auto& out : FOutputStreams) {
    const bool video = out->Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const float q = out->EncodingNeeded ? out->Encoded.LastQuality : -1.0f;
    // Only the first active video output gives frame, fps and PSNR figures; later video outputs
    // add just their q.
    if (videoSeen && video) line.Append("q=%2.1f ", q);
    if (!videoSeen && video && out->ReportActive) {
      const double elapsed = static_cast<double>(ff::av_gettime() - FTimerStart) / 1000000.0;
      frameNumber = out->FrameNumber;
      // Nothing to tell before the first picture is out.
      if (frameNumber < 1) return;
      // Rounded to the nearest whole number: 250 frames in 10.2 s give 24.5 + 0.5, so 25. During
      // the first second fps is 0.
      fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
      quality = q;
      line.Append("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, quality);
      if (Last) line.Append("L");
      if (FOptions.QpHistogram) {
        const long qp = std::lround(quality);
        if (qp >= 0 && qp < static_cast<long>(FQpHistogram.size())) ++FQpHistogram[qp];
        // Each of the 32 quantizers is shown as one hex digit, log2(count + 1) rounded: 7 frames
        // give log2(8) = 3.
        for (int j = 0; j < 32; ++j)
          line.Append("%X", static_cast<int>(std::lround(std::log10(FQpHistogram[j] + 1.0) / std::log10(2.0))));
      }
      if (out->EncodingNeeded && (out->Encoder->flags & AV_CODEC_FLAG_PSNR)) AppendPsnr(line, *out, Last);
      videoSeen = true;
    }
    const double position = WrittenSeconds(*out);
    if (position > 0 && position < time) time = position;
  }
  // The floor keeps the bitrate below from dividing by zero before anything is written.
  if (time < 0.01) time = 0.01;
  const bool hooked = FControl.WantsProgress();
  if (hooked || FOptions.Verbose > 0 || Last) {
    // Bytes to kilobits per second: 1000000 bytes over 8 s give 1000 kbit/s.
    const double bitrate = static_cast<double>(size) * 8 / time / 1000;
    line.Append("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", static_cast<double>(size) / 1024, time, bitrate);
    if (FFramesDuplicated || FFramesDropped) {
      line.Append(" dup=%d drop=%d", FFramesDuplicated, FFramesDropped);
      // With a progress hook the line is not logged every time, so it is logged once each time the
      // duplicate or drop counts change.
      if (FDupDropChanged && FOptions.Verbose >= 0 && hooked) {
        FDupDropChanged = false;
        TFFLogger::Get().Log(&FSession, llVerbose, line.Text());
      }
    }
    if (hooked) {
      TSessionProgress progress;
      progress.FileIndex = CurrentInput;
      progress.FrameNumber = frameNumber;
      progress.FPS = fps;
      progress.Quality = quality;
      progress.BitRate = static_cast<float>(bitrate);
      progress.CurrentSize = size;
      // The hook gets the time in microseconds.
      progress.CurrentDuration = static_cast<int64_t>(time * 1000000.0);
      progress.TotalDuration = FSession.TotalDuration();
      FControl.ReportProgress(progress);
    } else if (FOptions.Verbose >= 0) {
      TFFLogger::Get().Log(&FSession, llVerbose, line.Text());
    }
  }
  if (Last && FOptions.Verbose >= 0) {
    // Overhead is the file size beyond the bytes of the packets themselves: 1050 kB on disk for
    // 1000 kB of packets is 5%.
    const double raw = static_cast<double>(FVideoBytes + FAudioBytes + FExtraBytes);
    TFFLogger::Get().LogFmt(&FSession, llVerbose,
                            "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%",
                            static_cast<double>(FVideoBytes) / 1024, static_cast<double>(FAudioBytes) / 1024,
                            static_cast<double>(FExtraBytes) / 1024, 100.0 * (static_cast<double>(size) - raw) / raw);
  }
}

void TTranscoder::WriteVideoStats(const TOutputStreamState& Out, int FrameSize) {
  // The statistics file is opened on the first picture that is written, truncating any earlier
  // file.
  if (!FVstatsFile) {
    FVstatsFile.reset(std::fopen(FOptions.VstatsFileName->c_str(), "w"));
    if (!FVstatsFile) throw FFmpegException(*FOptions.VstatsFileName + ": " + std::strerror(errno));
  }
  const AVCodecContext& enc = *Out.Encoder;
  FILE* file = FVstatsFile.get();
  std::fprintf(file, "frame= %5d q= %2.1f ", Out.FrameNumber, Out.Encoded.LastQuality);
  if (enc.flags & AV_CODEC_FLAG_PSNR)
    std::fprintf(file, "PSNR= %6.2f ",
                 -10.0 * std::log10(static_cast<double>(Out.Encoded.LastErrors[0]) /
                                    (static_cast<double>(enc.width) * enc.height * 255.0 * 255.0)));
  std::fprintf(file, "f_size= %6d ", FrameSize);
  const double base = av_q2d(enc.time_base);
  // The time is the count in SyncOpts times the encoder's time base, and never less than 0.01 s.
  const double time = std::max(0.01, static_cast<double>(Out.SyncOpts) * base);
  // The bitrate of this picture, taken as lasting one tick of the encoder's time base; the average
  // uses all video bytes over the time above.
  const double bitrate = FrameSize * 8.0 / base / 1000.0;
  const double average = static_cast<double>(FVideoBytes) * 8.0 / time / 1000.0;
  std::fprintf(file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               static_cast<double>(FVideoBytes) / 1024, time, bitrate, average);
  std::fprintf(file, "type= %c\n",
               ff::av_get_picture_type_char(static_cast<AVPictureType>(Out.Encoded.LastPictureType)));
}

}  // namespace trevalo
