// The probe's decoding: seeking in a file it opened and turning its pictures
// into bitmaps.
#include "probe/AVProbe.h"

#include <string_view>

#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/LibraryNames.h"

namespace trevalo {
namespace {

// kReadOnly is raised by CheckSeekable for a container borrowed from a task; kEndOfStream is only
// logged, when seeking or decoding reaches the end.
constexpr const char* kReadOnly = "file cannot be seeked, handle is readonly.";
constexpr const char* kEndOfStream = "stream eof reached.";

// Alignment of the rows of the stored picture, so that the scaler reads aligned data.
constexpr int kPictureAlign = 32;

// The image file demuxer reads one still picture (the file itself), which has
// no position to seek to and gives the same picture every time.
bool IsStillImageFormat(const AVInputFormat* Format) {
  return Format && Format->name && std::string_view(Format->name) == "image2";
}

std::string FormatInt64(const char* Fmt, int64_t Value) { return Format(Fmt, static_cast<long long>(Value)); }

}  // namespace

// Inside this destructor Close resolves to TAVProbe's own version, so the decoder and converter
// state go before the base destructor closes the container.
TAVProbe::~TAVProbe() { Close(); }

// Forgets the stored picture's facts. FPreviousPTS and FPreviousPosition survive, so after a seek
// they still hold the last picture decoded before it; only Close clears them.
void TAVProbe::ResetPictureInfo() {
  FPictureReady = false;
  FPicturePixelFormat = FPictureWidth = FPictureHeight = -1;
  FKeyFrame = false;
  FPictureType = 0;
  FPicturePTS = FPacketDTS = FPacketPTS = AV_NOPTS_VALUE;
  FPacketStreamIndex = -1;
  FPicturePosition = -1;
}

// Frees the codec context under the same codec lock that OpenDecoder opens it under; no lock is
// taken when there is no decoder.
void TAVProbe::CloseDecoder() {
  if (FDecoder) {
    TCodecLockGuard lock;
    FDecoder.reset();
  }
  FDecoderStream = -1;
  FDraining = false;
}

// Clears this class's state, then calls the base Close. Its FillSummary call is virtual, so it
// also sets FDefaultStream and FStartOffset back to -1 once the container is gone.
void TAVProbe::Close() {
  FDefaultStream = FSelectedStream = -1;
  FStartOffset = -1;
  FEndOfStream = false;
  ResetPictureInfo();
  FPreviousPTS = AV_NOPTS_VALUE;
  FPreviousPosition = -1;
  CloseDecoder();
  ResetPictureConverter(FConverter);
  TCustomAVProbe::Close();
}

// Time seeks use the default stream: the first video stream, else the first audio stream. Its
// start time stays in that stream's time base, or in the container's microseconds when there is no
// such stream; an unknown start gives 0. Example: start_time 126000 at 1/90000 gives FStartOffset
// 126000, that is 1.4 s.
void TAVProbe::FillSummary() {
  TCustomAVProbe::FillSummary();
  FDefaultStream = -1;
  FStartOffset = -1;
  AVFormatContext* context = Context();
  if (!context) return;
  FDefaultStream = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
  const int64_t start =
      FDefaultStream >= 0 ? context->streams[FDefaultStream]->start_time : context->start_time;
  FStartOffset = KnownOr(start, 0);
}

int64_t TAVProbe::BytePosition() const {
  AVFormatContext* context = Context();
  return context && context->pb ? ff::avio_seek(context->pb, 0, SEEK_CUR) : -1;
}

bool TAVProbe::IsStillImage() const { return Context() && IsStillImageFormat(Context()->iformat); }

void TAVProbe::CheckSeekable() const {
  if (!Loaded()) Fail(kLogWarning, kNotLoaded);
  // The container belongs to a task that reads it: moving its position would break the task.
  if (Borrowed()) Fail(kLogError, kReadOnly);
}

// A microsecond Position goes into the default stream's time base, and the start offset is added.
// Example: Position 2000000 at 1/90000 gives 180000; a start offset of 126000 then gives target
// 306000.
bool TAVProbe::Seek(uint8_t Flags, int64_t Position) {
  CheckSeekable();
  if (IsStillImage()) {
    Trace(kLogInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  AVFormatContext* context = Context();
  if (context->pb) Trace(kLogDebug, FormatInt64("currunt position %lld bytes", BytePosition()));

  const bool byBytes = (Flags & AVSEEK_FLAG_BYTE) != 0;
  int64_t target = Position < 0 ? 0 : Position;
  if (!byBytes) {
    if (FDefaultStream >= 0)
      target = ff::av_rescale_q(target, AV_TIME_BASE_Q, context->streams[FDefaultStream]->time_base);
    if (FStartOffset > 0) target += FStartOffset;
  }

  // Flushing drops pictures the decoder still holds from before the seek. Clearing FDraining and
  // FEndOfStream lets DecodeNextFrame read packets again.
  if (FDecoder) ff::avcodec_flush_buffers(FDecoder.get());
  FDraining = false;
  FEndOfStream = false;
  ResetPictureInfo();

  // Keeps only the four low bits, where the library's seek flags live.
  int flags = Flags & 0x0F;
  // A time seek lands on the key picture at or before the target, never after
  // it: the caller decodes forward from there to the picture it asked for.
  if (!byBytes) flags |= AVSEEK_FLAG_BACKWARD;
  int result;
  // A Position of 0 or below seeks backward to stamp 0. When that is refused, one more try uses
  // Position as given, without the backward flag.
  if (Position > 0) {
    result = ff::av_seek_frame(context, FDefaultStream, target, flags);
  } else {
    result = ff::av_seek_frame(context, FDefaultStream, 0, flags | AVSEEK_FLAG_BACKWARD);
    if (result < 0) result = ff::av_seek_frame(context, FDefaultStream, Position, flags & ~AVSEEK_FLAG_BACKWARD);
  }
  if (result < 0) {
    Trace(kLogError, byBytes ? FormatInt64("could not seek to position %lld bytes", Position)
                              : Format("could not seek to position %0.3f seconds", Position / 1000000.0));
  }

  Trace(kLogDebug, FormatInt64("seek to position %lld bytes", BytePosition()));
  // Landing at the end of the file counts as the end of the stream, even after a successful seek,
  // so the next DecodeNextFrame returns false without reading.
  if (context->pb && ff::avio_feof(context->pb)) {
    if (result >= 0) Trace(kLogInfo, kEndOfStream);
    FEndOfStream = true;
    return false;
  }
  return result >= 0;
}

// A negative Index keeps a stream already selected; otherwise StreamOfKind picks the first video
// stream or checks Index, and raises when it is absent or not video. Switching streams drops the
// stored picture's facts.
int TAVProbe::SelectVideoStream(int Index) {
  CheckSeekable();
  const int stream = Index < 0 && FSelectedStream >= 0 ? FSelectedStream : StreamOfKind(Index, AVMEDIA_TYPE_VIDEO).index;
  if (stream != FSelectedStream) {
    ResetPictureInfo();
    FSelectedStream = stream;
  }
  return stream;
}

// The size check runs even when the decoder is reused. A decoder already open for this stream is
// kept; another stream's decoder is closed first. The lock is held from lookup to open, and
// FDecoder is replaced only once the new context is open.
void TAVProbe::OpenDecoder(int Stream) {
  const AVStream& stream = *Context()->streams[Stream];
  const AVCodecParameters& parameters = *stream.codecpar;
  TRV_ASSERT(parameters.codec_type == AVMEDIA_TYPE_VIDEO, "", "AVProbe");
  if (parameters.width == 0 || parameters.height == 0) Fail(kLogError, "frame size of codec is invalid.");
  if (FDecoder && FDecoderStream == Stream) return;

  CloseDecoder();
  TCodecLockGuard lock;
  const AVCodec* codec = ff::avcodec_find_decoder(parameters.codec_id);
  if (!codec)
    Fail(kLogError, Format("Unsupported codec (id=%d) for input file stream #%d", static_cast<int>(parameters.codec_id),
                           Stream));
  TCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
  bool opened = decoder && ff::avcodec_parameters_to_context(decoder.get(), &parameters) >= 0;
  if (opened) {
    decoder->pkt_timebase = stream.time_base;
    opened = ff::avcodec_open2(decoder.get(), codec, nullptr) >= 0;
  }
  // The unopened context is freed on the way out, still under the lock.
  if (!opened) Fail(kLogError, Format("Error while opening codec for input file stream #%d", Stream));
  FDecoder = std::move(decoder);
  FDecoderStream = Stream;
}

// Asks for a picture before reading, so pictures held from earlier packets come out first. It then
// feeds packets of the selected stream until one picture is stored or the stream ends.
bool TAVProbe::DecodeNextFrame(int Index) {
  const int stream = SelectVideoStream(Index);
  // A still picture is decoded once and then stays.
  if (FPictureReady && IsStillImage()) return true;
  if (FEndOfStream) {
    Trace(kLogInfo, kEndOfStream);
    return false;
  }
  OpenDecoder(stream);

  if (!FFrame) FFrame.reset(ff::av_frame_alloc());
  if (!FPacket) FPacket.reset(ff::av_packet_alloc());
  if (!FFrame || !FPacket) Fail(kLogError, FormatErrorText(FileName(), AVERROR(ENOMEM)));
  AVFormatContext* context = Context();
  const int64_t position = BytePosition();
  // Facts of the last packet sent. They are reported with the next picture out, which with
  // reordering need not be that packet's picture.
  TPacketFacts last;
  for (;;) {
    const int received = ff::avcodec_receive_frame(FDecoder.get(), FFrame.get());
    if (received == 0) {
      Trace(kLogDebug, Format("pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d", last.StreamIndex,
                              static_cast<long long>(last.DTS), static_cast<long long>(last.PTS), last.Flags,
                              static_cast<int>(FFrame->pict_type)));
      const bool stored = StorePicture(*FFrame, *context->streams[stream], last, position);
      ff::av_frame_unref(FFrame.get());
      if (stored) return true;
      continue;
    }
    if (received == AVERROR_EOF) break;  // drained: nothing more will come
    if (FDraining) break;                // a decoder error while draining ends the stream too

    // Any read failure sends the empty packet that starts draining. Pictures drained afterwards
    // carry no packet stamps.
    if (ff::av_read_frame(context, FPacket.get()) < 0) {
      // The demuxer has ended; let the decoder give out the pictures it still holds.
      FDraining = true;
      last = TPacketFacts{};
      if (ff::avcodec_send_packet(FDecoder.get(), nullptr) < 0) break;
      continue;
    }
    // Packets of other streams are dropped unsent; every packet is unreferenced so the next read
    // can reuse it.
    if (FPacket->stream_index == stream) {
      last = TPacketFacts{FPacket->dts, FPacket->pts, FPacket->stream_index, FPacket->flags};
      // A packet the decoder rejects is skipped, like any damaged data.
      ff::avcodec_send_packet(FDecoder.get(), FPacket.get());
    }
    ff::av_packet_unref(FPacket.get());
  }
  Trace(kLogInfo, kEndOfStream);
  FEndOfStream = true;
  return false;
}

// Copies the decoder's picture into the probe's own buffer, with 32-byte aligned rows, so it
// outlives av_frame_unref. A picture that cannot be laid out or copied leaves no picture ready.
bool TAVProbe::StorePicture(const AVFrame& Frame, const AVStream& Stream, const TPacketFacts& Packet,
                            int64_t Position) {
  FPictureReady = false;  // until this picture is stored whole
  const auto format = static_cast<AVPixelFormat>(Frame.format);
  const int size = ff::av_image_get_buffer_size(format, Frame.width, Frame.height, kPictureAlign);
  if (size <= 0) return false;  // a picture the library cannot lay out is skipped
  // The buffer only grows, and smaller pictures reuse it. A failed allocation leaves size 0, so a
  // later picture tries again.
  if (size > FPictureBufferSize) {
    FPictureBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size))));
    FPictureBufferSize = FPictureBuffer ? size : 0;
    if (!FPictureBuffer) return false;
  }
  if (ff::av_image_fill_arrays(FPicture.Data, FPicture.LineSize, FPictureBuffer.get(), format, Frame.width,
                               Frame.height, kPictureAlign) < 0 ||
      ff::av_image_copy_to_buffer(FPictureBuffer.get(), FPictureBufferSize, Frame.data, Frame.linesize, format,
                                  Frame.width, Frame.height, kPictureAlign) < 0)
    return false;

  FPicturePixelFormat = Frame.format;
  FPictureWidth = Frame.width;
  FPictureHeight = Frame.height;
  FKeyFrame = Frame.key_frame != 0;
  FPictureType = Frame.pict_type >= 0 && Frame.pict_type <= 7 ? static_cast<uint8_t>(Frame.pict_type) : 0;

  // The stamp prefers the packet's DTS, then the frame's best-effort stamp, then the packet's PTS.
  // It is made relative to the stream start and rescaled to microseconds. Example: 306000 minus
  // start 126000 at 1/90000 gives 2000000.
  int64_t stamp = Packet.DTS;
  if (stamp == AV_NOPTS_VALUE) stamp = Frame.best_effort_timestamp;
  if (stamp == AV_NOPTS_VALUE) stamp = Packet.PTS;
  // The previous stamp and position move only when the old value was known, so they keep the last
  // known one.
  if (FPicturePTS != AV_NOPTS_VALUE) FPreviousPTS = FPicturePTS;
  if (stamp != AV_NOPTS_VALUE) {
    if (Stream.start_time != AV_NOPTS_VALUE) stamp -= Stream.start_time;
    FPicturePTS = ff::av_rescale_q(stamp, Stream.time_base, AV_TIME_BASE_Q);
    ff::av_log(nullptr, AV_LOG_DEBUG, "decode PTS: %0.3f\n", FPicturePTS / 1000000.0);
  } else {
    FPicturePTS = AV_NOPTS_VALUE;
  }
  FPacketDTS = Packet.DTS;
  FPacketPTS = Packet.PTS;
  FPacketStreamIndex = Packet.StreamIndex;
  if (FPicturePosition != -1) FPreviousPosition = FPicturePosition;
  FPicturePosition = Position;
  FPictureReady = true;
  return true;
}

// The converter keeps its state between calls. On failure the caller still gets a black bitmap of
// the picture's size.
bool TAVProbe::CopyToBitmap(TBitmap& Bitmap) {
  if (!FPictureReady) Fail(kLogError, "picture not ready, please decode first");
  const bool converted =
      PictureToBitmap(FConverter, FPicture.Data, FPicture.LineSize, FPicturePixelFormat, FPictureWidth, FPictureHeight);
  if (converted) {
    Bitmap = FConverter.OutputBitmap;
  } else {
    Bitmap.SetSize(FPictureWidth, FPictureHeight);
    Bitmap.Fill(0, 0, 0);
    ff::av_log(nullptr, AV_LOG_ERROR, "convert picture to bitmap failed\n");
  }
  return converted;
}

}  // namespace trevalo
