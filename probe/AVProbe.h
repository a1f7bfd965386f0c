// The media probe: reads what a media file contains without converting it.
//
// TCustomAVProbe gives container and stream facts, either of a file it opened
// itself or of a container it borrows from a task. TAVProbe adds, for a file it
// opened itself, seeking, decoding single video pictures and turning them into
// bitmaps. A probe is used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Bitmap.h"
#include "base/OptionRecords.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"
#include "ffmpeg/LibraryNames.h"
#include "ffmpeg/PictureConverter.h"
#include "ffmpeg/InputOpen.h"

namespace trevalo {

// Container facts. Times in microseconds; -1 when unknown or no file is loaded.
struct TFileStreamInfo {
  int64_t StartTime = -1;
  int64_t Duration = -1;
  int BitRate = -1;
  int64_t Timestamp = -1;  // recording time, microseconds since 1970
  int Year = -1;
  int Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

// Facts of one audio stream; every number is -1 when not filled.
struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;  // stream time base
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;  // stream time base
  int64_t DurationUs = -1;
  int BitRate = -1;
  int Channels = -1;
  int SampleRate = -1;
  int SampleFormat = -1;
};

// Facts of one video stream; every number is -1 when not filled.
struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;  // stream time base
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;  // stream time base
  int64_t DurationUs = -1;
  int BitRate = -1;
  int Height = -1;
  int Width = -1;
  float DisplayAspectRatio = -1.0f;
  int PixelFormat = -1;
  int FrameRateNum = -1;
  int FrameRateDen = -1;
};

class TCustomAVProbe {
 public:
  TCustomAVProbe() = default;
  virtual ~TCustomAVProbe();
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // Opens a file (FormatName: a demuxer's short name, or empty to detect it).
  // False with the reason in LastError. Raises FFmpegException when a needed
  // library is not loaded.
  bool LoadFile(const std::string& FileName, const std::string& FormatName = "");
  // Reads a container that somebody else opened and keeps owning; the probe
  // never closes it and refuses to seek or decode in it.
  virtual void Attach(AVFormatContext* Context);
  virtual void Close();

  void GetFileStreamInfo(TFileStreamInfo& Info);
  // Index -1: the first stream of that kind.
  void GetAudioStreamInfo(int Index, TAudioStreamInfo& Info);
  void GetVideoStreamInfo(int Index, TVideoStreamInfo& Info);
  void GetVideoStreamInfo(TVideoStreamInfo& Info) { GetVideoStreamInfo(-1, Info); }

  // The loaded file's name, and the short name of the demuxer reading it.
  std::string FileName() const;
  std::string InputFormatName() const;
  // The format name the file was loaded with (empty: detected).
  const std::string& FormatName() const { return FFormatName; }
  const std::string& LastError() const { return FLastError; }

  bool Loaded() const { return FContext != nullptr; }
  bool Borrowed() const { return FContext != nullptr && !FOpened.Context; }
  AVFormatContext* Context() const { return FContext; }

  int64_t FileSize() const { return FFileSize; }
  int StreamCount() const { return FStreamCount; }
  int ProgramCount() const { return FProgramCount; }
  int AudioStreamCount() const { return FAudioStreamCount; }
  int VideoStreamCount() const { return FVideoStreamCount; }
  int SubtitleStreamCount() const { return FSubtitleStreamCount; }
  int FirstAudioStream() const { return FFirstAudioStream; }
  int FirstVideoStream() const { return FFirstVideoStream; }
  int FirstSubtitleStream() const { return FFirstSubtitleStream; }

 protected:
  virtual void FillSummary();
  // A failure: logged at the level converted from the library level, kept in LastError.
  void Report(int LibraryLevel, const std::string& Text);
  // A failure that only LastError tells of.
  void SetLastError(const std::string& Text) { FLastError = Text; }
  // A trace line for the log alone.
  void Trace(int LibraryLevel, const std::string& Text) const;
  // The stream Index (-1: the first) of a kind, or null after reporting why not.
  AVStream* StreamOfKind(int Index, AVMediaType Type);

 private:
  void CloseContainer();

  TOpenedInput FOpened;  // what the probe opened itself
  AVFormatContext* FContext = nullptr;
  std::string FFormatName;
  std::string FLastError;
  int64_t FFileSize = -1;
  int FStreamCount = -1;
  int FProgramCount = -1;
  int FAudioStreamCount = -1;
  int FVideoStreamCount = -1;
  int FSubtitleStreamCount = -1;
  int FFirstAudioStream = -1;
  int FFirstVideoStream = -1;
  int FFirstSubtitleStream = -1;
};

class TAVProbe : public TCustomAVProbe {
 public:
  TAVProbe() = default;
  ~TAVProbe() override;

  void Close() override;

  // Flags: the library's seek flags (AVSEEK_FLAG_BACKWARD, AVSEEK_FLAG_BYTE ...);
  // Position in microseconds, or bytes with the byte flag. A time seek always
  // lands at or before Position (the backward flag is implied), so decoding
  // forward reaches the first picture at or after it.
  bool Seek(uint8_t Flags, int64_t Position);
  // Index -1: the selected stream, else the first video stream. -1 on failure.
  int SelectVideoStream(int Index);
  // Decodes the next picture of the stream into the probe.
  bool DecodeNextFrame(int Index = -1);
  // A BGR24 copy of the decoded picture.
  bool CopyToBitmap(TBitmap& Bitmap);

  int DefaultStream() const { return FDefaultStream; }
  int64_t StartOffset() const { return FStartOffset; }
  int SelectedVideoStream() const { return FSelectedStream; }
  bool EndOfStream() const { return FEndOfStream; }
  bool PictureReady() const { return FPictureReady; }
  int PicturePixelFormat() const { return FPicturePixelFormat; }
  int PictureWidth() const { return FPictureWidth; }
  int PictureHeight() const { return FPictureHeight; }
  bool KeyFrame() const { return FKeyFrame; }
  uint8_t PictureType() const { return FPictureType; }
  int64_t PicturePTS() const { return FPicturePTS; }
  int64_t PacketDTS() const { return FPacketDTS; }
  int64_t PacketPTS() const { return FPacketPTS; }
  int PacketStreamIndex() const { return FPacketStreamIndex; }
  int64_t PicturePosition() const { return FPicturePosition; }
  int64_t PreviousPTS() const { return FPreviousPTS; }
  int64_t PreviousPosition() const { return FPreviousPosition; }

 protected:
  void FillSummary() override;

 private:
  // The packet that brought a picture out of the decoder.
  struct TPacketFacts {
    int64_t DTS = AV_NOPTS_VALUE;
    int64_t PTS = AV_NOPTS_VALUE;
    int StreamIndex = -1;
    int Flags = 0;
  };

  bool CheckSeekable();
  bool IsStillImage() const;
  void ResetPictureInfo();
  void CloseDecoder();
  bool OpenDecoder(int Stream);
  bool StorePicture(const AVFrame& Frame, const AVStream& Stream, const TPacketFacts& Packet, int64_t Position);
  int64_t BytePosition() const;

  int FDefaultStream = -1;
  int64_t FStartOffset = -1;
  int FSelectedStream = -1;
  TCodecContextPtr FDecoder;
  int FDecoderStream = -1;
  bool FDraining = false;  // the demuxer has ended and the decoder gives out what it holds
  TFramePtr FFrame;
  TPacketPtr FPacket;

  std::unique_ptr<uint8_t, TAvFreeDeleter> FPictureBuffer;
  int FPictureBufferSize = 0;
  TPicturePlanes FPicture;
  TPictureConverter FConverter;

  bool FEndOfStream = false;
  bool FPictureReady = false;
  int FPicturePixelFormat = -1;
  int FPictureWidth = -1;
  int FPictureHeight = -1;
  bool FKeyFrame = false;
  uint8_t FPictureType = 0;
  int64_t FPicturePTS = AV_NOPTS_VALUE;
  int64_t FPacketDTS = AV_NOPTS_VALUE;
  int64_t FPacketPTS = AV_NOPTS_VALUE;
  int FPacketStreamIndex = -1;
  int64_t FPicturePosition = -1;
  int64_t FPreviousPTS = AV_NOPTS_VALUE;
  int64_t FPreviousPosition = -1;
};

// What a probe with a loaded file reports for the translation of the chosen
// options: name, format, duration, size and the first streams' bit rates.
TProbedSource DescribeLoadedFile(TCustomAVProbe& Probe);

}  // namespace trevalo
