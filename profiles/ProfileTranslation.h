// A user's choice within an output profile, and its translation into the
// engine's input and output option records, with the output file's name.
// Every front end fills a TProfileChoice its own way (the options dialog from
// its controls, the console program from its arguments) and translates it here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/OptionRecords.h"
#include "profiles/OutputProfiles.h"

namespace trevalo::profiles {

enum class TAspectChoice { Auto, Standard, Wide };  // "", "4:3", "16:9"
enum class TTvType { Pal, Ntsc };

// What was chosen for one output. Texts are items of the profile's lists as
// shown (a frame size, a frame rate); a codec choice is one of the profile's
// codecs, an empty label meaning that nothing is selected.
struct TProfileChoice {
  const TOutputProfile* Profile = nullptr;
  int QualityItem = 0;  // item of Profile->Qualities, -1 for none
  std::string FrameSize;
  std::string FrameRate;
  TCodecChoice VideoCodec;
  TCodecChoice AudioCodec;
  TAspectChoice Aspect = TAspectChoice::Auto;
  TTvType TvType = TTvType::Pal;
  std::optional<int> SampleRateHz;  // unset: the engine's choice
  std::optional<int> Channels;      // 1 mono, 2 stereo
  std::optional<int> Volume;        // 0 .. kMaxVolume, kNormalVolume is normal
  std::optional<int> VideoKbps;     // explicit rates, winning over the quality
  std::optional<int> AudioKbps;
  bool UseAviContainer = false;     // MPEG, M1V and M2V profiles only
  bool Overwrite = false;           // reuse an existing output name
  std::string ExtOptions;           // extra option lines for the output
  // Copy the streams that already fit the output instead of encoding them.
  bool CopyStreams = true;

  const TQuality* Quality() const;
  // Whether the rate is left to "Auto": no explicit kbit/s and no numbered quality.
  bool VideoRateIsAuto() const;
  bool AudioRateIsAuto() const;
};

// The choice the options dialog shows right after the profile is picked: the
// first item of every list, the profile's forced sample rate, and for the disc
// profiles the size, rate and quality of the TV norm.
TProfileChoice DefaultChoice(const TOutputProfile& Profile, TTvType TvType = TTvType::Pal);

// What the probe reports about the source (a record shared with the engine's probe).
using trevalo::TProbedSource;

// Why a source cannot go into an entry at all, in words that call the file
// Subject ("clip.flv has no sound; MP3 needs sound"; the file's name when
// empty); empty when it can. Front ends ask before any work starts.
std::string SourceRefusal(const TOutputProfile& Profile, const TProbedSource& Source, std::string Subject = {});

TInputOptions TranslateInputOptions(const TProfileChoice& Choice, const TProbedSource& Source);

// OutputFolder ends in a delimiter, or is empty to write beside the source.
// The "_(n)" test looks at the file system as it is now.
TOutputOptions TranslateOutputOptions(const TProfileChoice& Choice, const TProbedSource& Source,
                                      const std::string& OutputFolder);

// The final extension the output gets, e.g. ".avi", "_psp.mp4", "_dvd.mpg".
std::string FinalExtension(const TOutputProfile& Profile);

// A name counts as taken when Taken says so; by default when a file exists.
using TNameTaken = std::function<bool(const std::string& FileName)>;
bool FileExists(const std::string& FileName);

// The output name: folder (or the source's own folder) + source name without
// its last extension + FinalExt; when that name is taken and Overwrite is off,
// the first free "_(n)" variant.
std::string MakeOutputFileName(const std::string& SourceFileName, const std::string& OutputFolder,
                               const std::string& FinalExt, bool Overwrite,
                               const TNameTaken& Taken = FileExists);

#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// The part after the last delimiter, and the part up to and including it.
std::string FileNameOnly(const std::string& Path);
std::string FolderOf(const std::string& Path);

}  // namespace trevalo::profiles
