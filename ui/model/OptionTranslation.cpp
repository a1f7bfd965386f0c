#include "ui/model/OptionTranslation.h"
#include "base/Text.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

constexpr std::string_view kAutoSize = "Auto - Original";
constexpr std::string_view kAuto = "Auto";
constexpr std::string_view kX264 = "libx264";
constexpr std::string_view kX264Preset = "libx264-default";
// The formats whose output has no picture: their source is read without video.
constexpr std::string_view kAudioOnlyFormats = "aac ac3 mp2 mp3 wav wma";
constexpr std::string_view kDiscExtensions = ".vcd.svcd.dvd";
#ifdef _WIN32
constexpr const char* kPathDelimiters = "\\/";
#else
constexpr const char* kPathDelimiters = "/";
#endif



std::string FormatWord(const TOptionsDialogState& Dialog) {
  const TTip* tip = Dialog.SelectedEntry();
  return tip ? LowerCase(tip->FormatName) : std::string();
}

// Fixed settings of the device formats, keyed on the extension made from the
// format word. Empty texts and 0 leave the value as the steps before gave it.
struct TDeviceRule {
  std::string_view Ext;
  std::string_view FileFormat;
  std::string_view VideoCodec;
  std::string_view AudioCodec;
  int SampleRate;
  std::string_view VideoPreset;
  std::string_view FinalExt;
};

constexpr std::array<TDeviceRule, 6> kDeviceRules = {{
    {".psp", "psp", "mpeg4", "libfaac", 24000, "", "_psp.mp4"},
    {".psp_avc", "psp", "libx264", "libfaac", 48000, kX264Preset, "_psp.mp4"},
    {".ps3", "psp", "mpeg4", "libfaac", 44100, "", "_ps3.mp4"},
    {".ps3avc", "psp", "libx264", "libfaac", 48000, kX264Preset, "_ps3.mp4"},
    {".mp4", "", "", "", 0, "", ".mp4"},
    {".wmv", "", "wmv2", "wmav2", 0, "", ".wmv"},
}};

void ApplyDeviceRule(const TDeviceRule& Rule, TOutputOptions& Out) {
  if (!Rule.FileFormat.empty()) Out.FileFormat = Rule.FileFormat;
  if (!Rule.VideoCodec.empty()) Out.VideoCodec = Rule.VideoCodec;
  if (!Rule.AudioCodec.empty()) Out.AudioCodec = Rule.AudioCodec;
  if (Rule.SampleRate > 0) Out.AudioSampleRate = Rule.SampleRate;
  if (!Rule.VideoPreset.empty()) Out.VideoPreset = Rule.VideoPreset;
}

// kbit/s from the dialog into the records' bit/s.
int Kbps(int64_t Value) { return SaturateToInt(Value * 1000); }

void TranslateAudioBasics(const TOptionsDialogState& Dialog, TOutputOptions& Out) {
  if (Dialog.Channels.ItemIndex > 0) Out.AudioChannels = Dialog.Channels.ItemIndex;
  if (const std::string* rate = Dialog.SampleRate.Selected(); rate && Dialog.SampleRate.ItemIndex > 0)
    Out.AudioSampleRate = ToIntDef(*rate, 22050);
  if (Dialog.AdjustVolume) Out.AudioVolume = ToIntDef(Dialog.Volume.EditText, -1);
}

void TranslateFrameSize(const TOptionsDialogState& Dialog, TOutputOptions& Out) {
  const std::string text = Dialog.FrameSizeText();
  if (text == kAutoSize) return;
  // Only the size itself is an option value: anything after a blank is a
  // caption, not part of it.
  const size_t blank = text.find(' ', 1);
  Out.FrameSize = blank == std::string::npos ? text : text.substr(0, blank);
}

void TranslateFrameRate(const TOptionsDialogState& Dialog, TOutputOptions& Out) {
  // The MPEG muxers want integral rates: the NTSC-style rates are cut down.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMpegRates = {{
      {"29.97", "29"}, {"23.976", "23"}, {"14.985", "14"}}};
  const std::string text = Dialog.FrameRateText();
  if (text != kAuto) {
    std::string rate = text;
    if (Dialog.MpegButtonDown())
      for (const auto& [from, to] : kMpegRates)
        if (TrimBlanks(rate) == from) rate = to;
    Out.FrameRate = rate;
  }
  // "Auto" gives 29 frames per second, not the source's rate.
  if (TrimBlanks(Out.FrameRate).empty()) Out.FrameRate = "29";
}

void TranslateAspect(const TOptionsDialogState& Dialog, TOutputOptions& Out) {
  static constexpr std::array<std::string_view, 3> kAspects = {"", "4:3", "16:9"};
  const int index = Dialog.AspectRatio.ItemIndex;
  if (index >= 0 && index < static_cast<int>(kAspects.size())) Out.FrameAspectRatio = kAspects[index];
}

void TranslateBitRates(const TOptionsDialogState& Dialog, const TProbedSource& Source,
                       TOutputOptions& Out) {
  const TQuality* quality = Dialog.SelectedQuality();
  const bool numbered = quality && quality->Label != kAuto;
  if (Dialog.VideoBitRateChecked)
    Out.VideoBitrate = Kbps(ToIntDef(Dialog.VideoBitRate.EditText, 200));
  else if (numbered)
    Out.VideoBitrate = Kbps(quality->BitRate.VideoRate);
  else
    Out.VideoBitrate = Source.VideoBitRate;

  if (Dialog.AudioBitRateChecked)
    Out.AudioBitrate = Kbps(ToIntDef(Dialog.AudioBitRate.EditText, 64));
  else if (numbered)
    Out.AudioBitrate = Kbps(quality->BitRate.AudioRate);
  else
    Out.AudioBitrate = Source.AudioBitRate;
}

void TranslateCodecs(const TOptionsDialogState& Dialog, TOutputOptions& Out) {
  if (const TCodecItem* video = Dialog.VideoCodec.Selected(); video && video->Text != kAuto) {
    Out.VideoCodec = video->Codec.Name;
    const std::string label = LowerCase(video->Text);
    if (label == "divx") {
      Out.VideoCodec = "mpeg4";
      Out.VideoTag = "DIVX";
    } else if (label == "xvid") {
      Out.VideoCodec = "libxvid";
    }
  }
  if (const TCodecItem* audio = Dialog.AudioCodec.Selected(); audio && audio->Text != kAuto)
    Out.AudioCodec = audio->Codec.Name;
}

// The per-format rules, first match only. Returns the final extension.
std::string ApplyFormatRules(const TOptionsDialogState& Dialog, const std::string& Ext,
                             TOutputOptions& Out) {
  for (const TDeviceRule& rule : kDeviceRules) {
    if (Ext != rule.Ext) continue;
    ApplyDeviceRule(rule, Out);
    return std::string(rule.FinalExt);
  }
  const TQuality* quality = Dialog.SelectedQuality();
  const TBitRate raw = quality ? quality->BitRate : TBitRate{};
  if (Ext == ".3gp") {
    // 3GP takes its quality values as bit/s, and AMR-NB needs 8000 Hz mono.
    Out.AudioSampleRate = 8000;
    Out.AudioChannels = 1;
    Out.VideoBitrate = raw.VideoRate;
    Out.AudioBitrate = raw.AudioRate;
    Out.FrameSize = "128x96";
    return Ext;
  }
  if (Ext == ".3g2") {
    Out.VideoBitrate = raw.VideoRate;
    Out.AudioBitrate = raw.AudioRate;
    return Ext;
  }
  if (kDiscExtensions.find(Ext) != std::string_view::npos) {
    Out.Target = Ext == ".vcd" ? 1 : Ext == ".svcd" ? 2 : 3;
    Out.TargetNorm = Dialog.TvType.ItemIndex == 1 ? 2 : 1;
    Out.DefaultNorm = 1;
    return "_" + Ext.substr(1) + ".mpg";
  }
  return Ext;
}

void ApplyContainerRules(const TOptionsDialogState& Dialog, const std::string& Ext,
                         TOutputOptions& Out) {
  if (Out.VideoCodec == kX264) Out.VideoPreset = kX264Preset;
  const TTip* tip = Dialog.SelectedEntry();
  if (Ext == ".mpeg") {
    Out.FileFormat = Dialog.UseAviContainer ? "avi" : "mpeg";
    Out.VideoCodec = tip ? LowerCase(tip->EntryVideoCodec) : std::string();
  } else if ((Ext == ".m1v" || Ext == ".m2v") && Dialog.UseAviContainer) {
    Out.FileFormat = "avi";
  }
}

// Cuts a file name (without folder) at its last dot. Plain string handling
// on purpose: a path's stem would keep a leading dot as the name, so that
// ".flv" stayed ".flv" instead of losing its extension.
std::string WithoutExtension(const std::string& FileName) {
  return FileName.substr(0, FileName.rfind('.'));
}

bool FileExists(const std::string& FileName) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(FileName), error);
}

}  // namespace

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of(kPathDelimiters);
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string FileNameOnly(const std::string& Path) {
  const size_t slash = Path.find_last_of(kPathDelimiters);
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

TInputOptions TranslateInputOptions(const TOptionsDialogState& Dialog, const TProbedSource& Source) {
  TInputOptions in;
  InitInputOptions(in);
  in.FileName = Source.FileName;
  in.FileFormat = Source.FormatName;
  const std::string fmt = FormatWord(Dialog);
  if (!fmt.empty() && kAudioOnlyFormats.find(fmt) != std::string_view::npos) in.ExtOptions = "vn=1";
  return in;
}

TOutputOptions TranslateOutputOptions(const TOptionsDialogState& Dialog,
                                      const TProbedSource& Source,
                                      const std::string& OutputFolder) {
  TOutputOptions out;
  InitOutputOptions(out);
  const std::string ext = "." + FormatWord(Dialog);

  TranslateAudioBasics(Dialog, out);
  TranslateFrameSize(Dialog, out);
  TranslateFrameRate(Dialog, out);
  TranslateAspect(Dialog, out);
  TranslateBitRates(Dialog, Source, out);
  TranslateCodecs(Dialog, out);
  const std::string finalExt = ApplyFormatRules(Dialog, ext, out);
  out.Info.Timestamp = 0;  // the engine records the current time
  ApplyContainerRules(Dialog, ext, out);
  out.FileExt = finalExt;
  out.FileName = MakeOutputFileName(Source.FileName, OutputFolder, finalExt, Dialog.Overwrite);
  out.DisableSubtitle = true;
  return out;
}

std::string MakeOutputFileName(const std::string& SourceFileName, const std::string& OutputFolder,
                               const std::string& FinalExt, bool Overwrite) {
  const std::string folder = OutputFolder.empty() ? FolderOf(SourceFileName) : OutputFolder;
  const std::string base = folder + WithoutExtension(FileNameOnly(SourceFileName));
  std::string name = base + FinalExt;
  if (Overwrite) return name;
  for (int n = 1; FileExists(name); ++n) name = base + "_(" + std::to_string(n) + ")" + FinalExt;
  return name;
}

}  // namespace trevalo::model
