// The option state of a transcoder session: every value that options set, with
// its default. A session resets it to these defaults before each task.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trevalo {

inline constexpr int kMaxStreams = 20;  // streams per file throughout the engine
inline constexpr int kMaxCodecThreads = 64;  // option "threads"; 0 lets each codec choose

enum TMediaIndex { miVideo = 0, miAudio = 1, miData = 2, miSubtitle = 3 };

struct TRational {
  int Num = 0;
  int Den = 0;
  bool operator==(const TRational&) const = default;
};

struct TStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
  bool operator==(const TStreamMap&) const = default;
};

struct TMetaDataMap {
  int OutFile = 0;
  int InFile = 0;
  bool operator==(const TMetaDataMap&) const = default;
};

struct TOptionState {
  std::string ForcedFormatName;
  int FrameWidth = 0;
  int FrameHeight = 0;
  float FrameAspectRatio = 0;
  int FramePixelFormat = -1;
  int AudioSampleFormat = -1;
  int CropTop = 0;
  int CropBottom = 0;
  int CropLeft = 0;
  int CropRight = 0;
  std::array<int, 4> MaxFrames{2147483647, 2147483647, 2147483647, 2147483647};
  TRational FrameRate;
  float VideoQScale = 0;
  std::optional<std::array<uint16_t, 64>> IntraMatrix;
  std::optional<std::array<uint16_t, 64>> InterMatrix;
  std::optional<std::string> VideoRcOverride;
  bool VideoDisable = false;
  int VideoDiscard = 0;
  std::optional<std::string> VideoCodecName;
  int VideoStreamCopy = 0;
  // Copy the next video stream when its source's first packets decode
  // cleanly; it is encoded as the other options say when they do not.
  int VideoCopyWhenSound = 0;
  uint32_t VideoCodecTag = 0;
  std::string VideoLanguage;
  bool SameQuality = false;
  bool Deinterlace = false;
  int TopFieldFirst = -1;
  int MeThreshold = 0;
  int IntraDcPrecision = 8;
  bool LoopInput = false;
  int LoopOutput = -1;
  bool QpHistogram = false;
  std::string VideoFilters;
  bool VideoFiltersInUse = false;
  // The display aspect of the source's picture, kept within the output's own
  // by black bands (a disc's 4:3 or 16:9 frame); 0 stretches the picture.
  float KeptPictureShape = 0.0f;
  bool IntraOnly = false;
  int AudioSampleRate = 44100;
  int64_t AudioChannelLayout = 0;
  float AudioQScale = -99999.0f;
  bool AudioDisable = false;
  int AudioChannels = 2;
  std::optional<std::string> AudioCodecName;
  int AudioStreamCopy = 0;
  int AudioCopyWhenSound = 0;  // as VideoCopyWhenSound, for the next audio stream
  uint32_t AudioCodecTag = 0;
  std::string AudioLanguage;
  bool SubtitleDisable = false;
  std::optional<std::string> SubtitleCodecName;
  int SubtitleStreamCopy = 0;
  uint32_t SubtitleCodecTag = 0;
  std::string SubtitleLanguage;
  float MuxPreload = 0.5f;
  float MuxMaxDelay = 0.7f;
  int64_t RecordingTime = INT64_MAX;
  int64_t StartTime = 0;
  int64_t RecordTimestamp = 0;
  int64_t InputTsOffset = 0;
  std::vector<double> InputTsScales;  // capacity x kMaxStreams, sized by the session
  std::vector<std::pair<std::string, std::string>> Metadata;
  bool HexDump = false;
  bool PacketDump = false;
  bool Psnr = false;
  int PassNumber = 0;
  std::string PassLogFilePrefix;
  int VideoSyncMethod = -1;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;
  bool CopyTimestamps = false;
  bool Shortest = false;
  int VideoGlobalHeader = 0;
  std::optional<std::string> VstatsFileName;
  int ProgramId = 0;
  int CopyInitialNonKeyframes = 0;
  bool RateEmulation = false;
  int VideoChannel = 0;
  std::optional<std::string> VideoStandard;
  int AudioVolume = 256;
  bool ExitOnError = false;
  bool UseVideoHooks = false;
  int Verbose = 1;
  int ThreadCount = 0;  // 0: automatic
  bool InputSync = false;
  int64_t LimitFileSize = 0;
  bool ForceFps = false;
  bool PgmyuvCompatibility = false;
  float DtsDeltaThreshold = 10.0f;
  int SwsFlags = 4;  // bicubic
  // Bitstream filter names per media kind, in chain order (checked against the
  // library when given); the output set-up creates the filter contexts of each
  // new stream from them and empties the list.
  std::vector<std::string> VideoBitstreamFilters;
  std::vector<std::string> AudioBitstreamFilters;
  std::vector<std::string> SubtitleBitstreamFilters;
  std::array<int, kMaxStreams> StreamIdMap{};
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetaDataMap> MetaDataMaps;
  // Size of the encoder's output buffer.
  int VideoBufferSize = 262144;
  // Options that only some encoders or muxers have (libx264's "preset", the
  // MPEG muxer's "muxrate"): no template can hold them, so they are kept by
  // name and given to each encoder or muxer that has them when it is created.
  std::vector<std::pair<std::string, std::string>> EncoderPrivateOptions;
  std::vector<std::pair<std::string, std::string>> MuxerPrivateOptions;

  bool operator==(const TOptionState&) const = default;
};

}  // namespace trevalo
