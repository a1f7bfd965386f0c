// Target presets: disc and camera standards that set a whole group of options at once.
#include <cmath>
#include <string>

#include "base/Exceptions.h"
#include "setup/Session.h"
#include "base/Logger.h"

namespace trevalo {
namespace {

const char* FrameRateOf(TTvNorm Norm) {
  return Norm == TTvNorm::Pal ? "25" : Norm == TTvNorm::Film ? "24000/1001" : "30000/1001";
}

// A value for PAL, and one for NTSC and film.
struct TPerNorm {
  const char* Pal;
  const char* Ntsc;
  const char* For(TTvNorm Norm) const { return Norm == TTvNorm::Pal ? Pal : Ntsc; }
};

// One disc target. Empty texts are not set; the codec options land in the templates.
struct TTargetRow {
  TTarget Target;
  const char* VideoCodec;
  const char* AudioCodec;
  const char* Format;
  TPerNorm Size;
  TPerNorm Gop;
  const char* BitRate;
  const char* MaxRate;
  const char* MinRate;
  const char* BufSize;
  const char* Flags;  // the MPEG-2 encoder's scan offset, "1" for SVCD
  const char* AudioBitRate;
  int SampleRate;
  bool OnlyRaiseMonoToStereo;  // else the channel count is set to 2
  const char* PacketSize;
  const char* MuxRate;
  float MuxPreload;  // 0: not set
  const char* AspectIfNone;
  // The disc's players know only 4:3 and 16:9 pictures: another shape is
  // padded into the nearer of them.
  bool DiscShapesOnly;
};

// An SVCD's streams reach the video's ceiling and the sound's highest rate,
// 2.74 Mbit/s, with their packet headers on top: left to itself the muxer
// would declare the rates asked of them, below what a busy picture carries,
// and its clock would run behind the data. This rate covers them, and disc
// authoring takes it.
constexpr const char* kSvcdMuxRate = "2788800";

const TTargetRow kDiscTargets[] = {
    {TTarget::Vcd, "mpeg1video", "mp2", "vcd", {"352x288", "352x240"}, {"15", "18"}, "1150000", "1150000", "1150000",
     "327680", "", "224000", 44100, false, "2324", "1411200", 0.44f, "4:3", false},
    {TTarget::Svcd, "mpeg2video", "mp2", "svcd", {"480x576", "480x480"}, {"15", "18"}, "2040000", "2516000", "0", "1835008",
     "1", "224000", 44100, true, "2324", kSvcdMuxRate, 0.0f, "4:3", true},
    {TTarget::Dvd, "mpeg2video", "ac3", "dvd", {"720x576", "720x480"}, {"15", "18"}, "6000000", "9000000", "0", "1835008", "",
     "448000", 48000, true, "2048", "10080000", 0.0f, "16:9", true},
};

const char* NormName(TTvNorm Norm) { return Norm == TTvNorm::Pal ? "PAL" : "NTSC"; }

// A picture of another shape than 4:3 or 16:9 (a phone's 11:9, a film's
// 2.4:1) is shown in the nearer of the two, with black bands that keep its
// shape: the encoder would otherwise signal an aspect that DVD and SVCD
// players refuse or take for 4:3.
void FitDiscShape(TSession& Session) {
  constexpr float kStandard = 4.0f / 3.0f, kWide = 16.0f / 9.0f;
  const float shape = Session.Options.FrameAspectRatio;
  const auto near = [shape](float Disc) { return std::fabs(shape / Disc - 1.0f) < 0.01f; };
  if (shape <= 0 || near(kStandard) || near(kWide)) return;
  const bool wide = std::fabs(std::log(shape / kWide)) < std::fabs(std::log(shape / kStandard));
  Session.SetFrameAspect(wide ? "16:9" : "4:3");
  Session.Options.KeptPictureShape = shape;
}

}  // namespace

void TSession::SetTarget(TTarget Target, TTvNorm Norm, TTvNorm DefaultNorm) {
  auto& o = Options;

  // The norm: named, or told from the frame rate, the inputs or the default.
  TTvNorm norm = Norm;
  if (norm == TTvNorm::Auto) {
    if (o.FrameRate.Den == 0) throw FFmpegException("frame_rate is invalid.");
    auto classify = [](long long Rate, TTvNorm& Found) {
      if (Rate == 25000) Found = TTvNorm::Pal;
      else if (Rate == 29970 || Rate == 23976) Found = TTvNorm::Ntsc;
      else return false;
      return true;
    };
    bool decided = classify(std::llround(o.FrameRate.Num * 1000.0 / o.FrameRate.Den), norm);
    for (const auto& input : FInputFiles) {
      if (decided) break;
      const AVFormatContext* context = input.Context.get();
      for (unsigned i = 0; i < context->nb_streams && !decided; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        // The stream's frame rate takes the place of the old codec time base.
        const AVRational rate = stream->r_frame_rate;
        if (rate.den) decided = classify(std::llround(rate.num * 1000.0 / rate.den), norm);
      }
    }
    if (!decided) norm = DefaultNorm == TTvNorm::Auto ? TTvNorm::Pal : DefaultNorm;
    if (o.Verbose > 0) TFFLogger::Get().LogFmt(this, llVerbose, "Assuming %s for target.", NormName(norm));
  }

  auto set = [&](const char* Name, const char* Value) {
    if (Value && *Value) SetCodecOption(Name, Value);
  };

  for (const auto& row : kDiscTargets) {
    if (Target != row.Target) continue;
    SetVideoCodec(row.VideoCodec);
    SetAudioCodec(row.AudioCodec);
    SetForcedFormat(row.Format);
    SetFrameSize(row.Size.For(norm));
    SetFrameRate(FrameRateOf(norm));
    set("g", row.Gop.For(norm));
    set("b", row.BitRate);
    set("maxrate", row.MaxRate);
    set("minrate", row.MinRate);
    set("bufsize", row.BufSize);
    if (*row.Flags) set("scan_offset", row.Flags);
    set("ab", row.AudioBitRate);
    o.AudioSampleRate = row.SampleRate;
    if (!row.OnlyRaiseMonoToStereo || o.AudioChannels == 1) o.AudioChannels = 2;
    set("packetsize", row.PacketSize);
    set("muxrate", row.MuxRate);
    if (row.MuxPreload > 0) o.MuxPreload = row.MuxPreload;
    if (o.FrameAspectRatio == 0) {
      TFFLogger::Get().LogFmt(this, llInfo, "Assuming %s for aspect ratio", row.AspectIfNone);
      SetFrameAspect(row.AspectIfNone);
    }
    if (row.DiscShapesOnly) FitDiscShape(*this);
    return;
  }

  if (Target == TTarget::Dv || Target == TTarget::Dv50) {
    SetForcedFormat("dv");
    SetFrameSize(norm == TTvNorm::Pal ? "720x576" : "720x480");
    SetOption("pix_fmt", Target == TTarget::Dv50 ? "yuv422p" : norm == TTvNorm::Pal ? "yuv420p" : "yuv411p");
    SetFrameRate(FrameRateOf(norm));
    o.AudioSampleRate = 48000;
    o.AudioChannels = 2;
    return;
  }
  throw FFmpegException("Unknown target type");
}

}  // namespace trevalo
