// The media probe's decoding: TAVProbe adds to the facts of TCustomAVProbe,
// for a file it opened itself, seeking, decoding single video pictures and
// turning them into bitmaps. A probe is used from one thread at a time.
//
// Outcomes are results: the end of the stream, a seek the file refuses. Calls
// the probe cannot serve raise FFmpegException after logging why: no file, a
// container borrowed from a task, no such video stream, a decoder that does
// not open, no picture to copy.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Bitmap.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"
#include "ffmpeg/PictureConverter.h"
#include "probe/StreamFacts.h"

namespace trevalo {

class TAVProbe : public TCustomAVProbe {
 public:
  TAVProbe() = default;
  ~TAVProbe() override;

  void Close() override;

  // Flags: the library's seek flags (AVSEEK_FLAG_BACKWARD, AVSEEK_FLAG_BYTE ...);
  // Position in microseconds, or bytes with the byte flag. A time seek always
  // lands at or before Position (the backward flag is implied), so decoding
  // forward reaches the first picture at or after it.
  // False when the file cannot be seeked (a still image), refuses the
  // position, or ends there.
  bool Seek(uint8_t Flags, int64_t Position);
  // Index -1: the selected stream, else the first video stream. The index selected.
  int SelectVideoStream(int Index);
  // Decodes the next picture of the stream into the probe; false at the end of the stream.
  bool DecodeNextFrame(int Index = -1);
  // A BGR24 copy of the decoded picture; false (and a black picture of its
  // size) when the picture cannot be converted.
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

  // Raises unless the probe holds a file it opened itself.
  void CheckSeekable() const;
  bool IsStillImage() const;
  void ResetPictureInfo();
  void CloseDecoder();
  void OpenDecoder(int Stream);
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

}  // namespace trevalo
