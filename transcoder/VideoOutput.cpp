// Video output path: keep the output's frame rate in step with its sync input
// by dropping or repeating pictures, crop and scale to the encoder's size and
// pixel format, and encode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

// Moves a picture's plane pointers past the top and left bands.
bool CropPicture(AVFrame& Picture, int Top, int Left) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Picture.format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
    return false;
  int step[4] = {0, 0, 0, 0};
  for (int c = 0; c < desc->nb_components; ++c)
    step[desc->comp[c].plane] = std::max(step[desc->comp[c].plane], desc->comp[c].step);
  for (int p = 0; p < 4 && Picture.data[p]; ++p) {
    const bool chroma = p == 1 || p == 2;
    const int top = chroma ? Top >> desc->log2_chroma_h : Top;
    const int left = chroma ? Left >> desc->log2_chroma_w : Left;
    Picture.data[p] += static_cast<ptrdiff_t>(top) * Picture.linesize[p] + static_cast<ptrdiff_t>(left) * step[p];
  }
  return true;
}

// Pictures are only dropped, never repeated, where the container keeps their
// times. AVI keeps none, but its muxer fills a gap with an empty chunk that
// players show as the picture before: a repeated picture costs no encoding.
int AutomaticSyncMethod(const AVOutputFormat& Format) {
  if (std::strcmp(Format.name, "avi") == 0) return 2;
  return (Format.flags & AVFMT_VARIABLE_FPS) ? 2 : 1;
}

}  // namespace

int TTranscoder::FrameCount(TOutputStreamState& Out, double SyncIpts) {
  int method = FOptions.VideoSyncMethod;
  if (method < 0) method = AutomaticSyncMethod(*Out.Container->oformat);
  int frames = 1;
  if (method == 0) {
    Out.SyncOpts = std::llround(SyncIpts);
    return 1;
  }
  const double vdelta = SyncIpts - static_cast<double>(Out.SyncOpts);
  if (vdelta < -1.1) {
    frames = 0;
  } else if (method == 2) {
    if (vdelta <= -0.6)
      frames = 0;
    else if (vdelta > 0.6)
      Out.SyncOpts = std::llround(SyncIpts);
  } else if (vdelta > 1.1) {
    // A jump of the sync time can ask for more pictures than an int holds: no more than the run may still write.
    const double budget = std::max(1, FOptions.MaxFrames[miVideo] - Out.FrameNumber);
    frames = static_cast<int>(std::lround(std::min(vdelta, budget)));
  }
  if (frames == 0) {
    ++FFramesDropped;
    FDupDropChanged = true;
    if (FOptions.Verbose > 2) TFFLogger::Get().Log(&FSession, llVerbose, "*** drop!");
  } else if (frames > 1) {
    FFramesDuplicated += frames - 1;
    FDupDropChanged = true;
    if (FOptions.Verbose > 2) TFFLogger::Get().LogFmt(&FSession, llVerbose, "*** %d dup!", frames - 1);
  }
  return frames;
}

// A new input size: the bands keep their share of the picture, and the scaler
// is made anew for the new size.
void TTranscoder::FollowSizeChange(TOutputStreamState& Out, const AVFrame& Picture) {
  const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(Picture.format));
  const TInputStreamState& in = *FInputStreams[Out.SourceIndex];
  TFFLogger::Get().LogFmt(&FSession, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", in.FileIndex, in.Index,
                          Picture.width, Picture.height, name ? name : "none");
  if (!Out.Video.VideoResample)
    throw FFmpegException("Assertion failure: a stream without scaler cannot follow a change of the picture size");
  const auto rescaled = [](int Size, int Band, int Initial) {
    return Initial > 0 ? static_cast<int>(static_cast<int64_t>(Size) * Band / Initial) & ~1 : 0;
  };
  Out.Video.TopBand = rescaled(Picture.height, Out.Video.InitialTopBand, Out.Video.InitialHeight);
  Out.Video.BottomBand = rescaled(Picture.height, Out.Video.InitialBottomBand, Out.Video.InitialHeight);
  Out.Video.LeftBand = rescaled(Picture.width, Out.Video.InitialLeftBand, Out.Video.InitialWidth);
  Out.Video.RightBand = rescaled(Picture.width, Out.Video.InitialRightBand, Out.Video.InitialWidth);
  Out.Video.ResampleWidth = Picture.width - (Out.Video.LeftBand + Out.Video.RightBand);
  Out.Video.ResampleHeight = Picture.height - (Out.Video.TopBand + Out.Video.BottomBand);
  Out.Video.ResamplePixFmt = Picture.format;
  MakeScaler(Out.Video, *Out.Encoder, Out.Worker != nullptr, Picture.format);
}

// The scaler works in slices on the run's share of the cores, as the codecs do:
// scaling into a large picture size is otherwise the one serial step left.
// Beside an encoder on a thread of its own the cores are taken already, and
// slicing only adds the slices' wake-ups and overlapping lines.
void TTranscoder::MakeScaler(TVideoPath& Video, const AVCodecContext& Encoder, bool OwnThread, int SourceFormat) {
  Video.ScaleContext.reset();
  // The scaler is refused for a size or pixel format it cannot take: the message says which.
  const char* from = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(SourceFormat));
  const char* to = ff::av_get_pix_fmt_name(Encoder.pix_fmt);
  const std::string refused = Format(
      "Cannot get resampling context: the pictures cannot be scaled from %dx%d (%s) to %dx%d (%s)%s",
      Video.ResampleWidth, Video.ResampleHeight, from ? from : "no pixel format", Encoder.width, Encoder.height,
      to ? to : "no pixel format",
      Video.ResampleWidth <= 0 || Video.ResampleHeight <= 0 || !from
          ? "; the input's picture size or pixel format is missing or damaged"
          : "");
  if (Video.ResampleWidth <= 0 || Video.ResampleHeight <= 0) throw FFmpegException(refused);
  TSwsContextPtr scaler(ff::sws_alloc_context());
  if (!scaler) throw FFmpegException(refused);
  const std::pair<const char*, int64_t> settings[] = {
      {"srcw", Video.ResampleWidth},    {"srch", Video.ResampleHeight},          {"src_format", SourceFormat},
      {"dstw", Encoder.width},          {"dsth", Encoder.height},                {"dst_format", Encoder.pix_fmt},
      {"sws_flags", FOptions.SwsFlags}, {"threads", OwnThread ? 1 : RunCores()}};
  for (const auto& [name, value] : settings)
    if (ff::av_opt_set_int(scaler.get(), name, value, 0) < 0) throw FFmpegException(refused);
  if (ff::sws_init_context(scaler.get(), nullptr, nullptr) < 0) throw FFmpegException(refused);
  Video.ScaleContext = std::move(scaler);
}

// A picture in the encoder's size and format to scale into: a kept one whose
// buffer nobody else holds any more (the encoder and its queue let go of each
// picture when done with it), or else a new one. Scaling into a buffer used a
// moment ago finds it in the cache and costs the system no new pages; a fresh
// buffer for every picture cost both, a third of the scaler's time at DVD size.
AVFrame& TTranscoder::ScaledPicture(TVideoPath& Video, const AVCodecContext& Encoder) {
  // As many as are in flight at once: the encoder's queue and the pictures it holds for reordering.
  constexpr size_t kKeptPictures = 12;
  for (TFramePtr& kept : Video.ScaledPictures)
    if (kept->width == Encoder.width && kept->height == Encoder.height && kept->format == Encoder.pix_fmt &&
        ff::av_frame_is_writable(kept.get()))
      return *kept;
  TFramePtr fresh(ff::av_frame_alloc());
  if (!fresh) throw FFmpegException(kOutOfMemoryText);
  fresh->format = Encoder.pix_fmt;
  fresh->width = Encoder.width;
  fresh->height = Encoder.height;
  if (ff::av_frame_get_buffer(fresh.get(), 0) < 0) throw FFmpegException(kOutOfMemoryText);
  if (Video.ScaledPictures.size() >= kKeptPictures) Video.ScaledPictures.erase(Video.ScaledPictures.begin());
  Video.ScaledPictures.push_back(std::move(fresh));
  return *Video.ScaledPictures.back();
}

// The picture as the encoder takes it: cropped, and scaled when the sizes or formats differ.
TFramePtr TTranscoder::PictureToEncode(TOutputStreamState& Out, AVFrame& Picture) {
  TFramePtr source(ff::av_frame_alloc());
  if (!source || ff::av_frame_ref(source.get(), &Picture) < 0) throw FFmpegException(kOutOfMemoryText);
  if (Out.Video.Filters) return source;  // filtered into the encoder's size already
  // The bands follow a new size before they are cut, so that they always lie inside the picture.
  if (Picture.height - (Out.Video.TopBand + Out.Video.BottomBand) != Out.Video.ResampleHeight ||
      Picture.width - (Out.Video.LeftBand + Out.Video.RightBand) != Out.Video.ResampleWidth ||
      Picture.format != Out.Video.ResamplePixFmt)
    FollowSizeChange(Out, Picture);
  if (Out.Video.VideoCrop && !CropPicture(*source, Out.Video.TopBand, Out.Video.LeftBand)) {
    if (FOptions.ExitOnError) throw FFmpegException("error cropping picture");
    TFFLogger::Get().Log(&FSession, llError, "error cropping picture");
    return nullptr;
  }
  if (!Out.Video.VideoResample) {
    source->width = Out.Encoder->width;
    source->height = Out.Encoder->height;
    return source;
  }
  source->width = Out.Video.ResampleWidth;
  source->height = Out.Video.ResampleHeight;
  AVFrame& target = ScaledPicture(Out.Video, *Out.Encoder);
  if (ff::sws_scale_frame(Out.Video.ScaleContext.get(), &target, source.get()) < 0)
    throw FFmpegException("Cannot scale the picture");
  // The encoder gets a reference of its own; the kept picture's buffer is free again when it drops it.
  TFramePtr scaled(ff::av_frame_alloc());
  if (!scaled || ff::av_frame_ref(scaled.get(), &target) < 0) throw FFmpegException(kOutOfMemoryText);
  scaled->interlaced_frame = Picture.interlaced_frame;
  scaled->top_field_first = Picture.top_field_first;
  return scaled;
}

uint8_t TTranscoder::WantedPreview() const {
  const uint8_t flags = FControl.PictureFlags();
  // The bitmap event takes precedence: with both flags only the bitmaps go out.
  if ((flags & kPreviewBitmapFlag) && FControl.WantsPreviewBitmaps()) return kPreviewBitmapFlag;
  if ((flags & kPreviewWindowFlag) && FControl.WantsPreviewWindow()) return kPreviewWindowFlag;
  return 0;
}

void TTranscoder::PreviewStep(const AVFrame& Picture, int64_t PtsUs) {
  const uint8_t kind = WantedPreview();
  if (!kind) return;
  const int64_t now = ff::av_gettime();
  if (now - FLastPreview <= FControl.PreviewIntervalUs()) return;
  FLastPreview = now;
  if (!PictureToBitmap(FPreviewConverter, Picture.data, Picture.linesize, Picture.format, Picture.width,
                       Picture.height)) {
    TFFLogger::Get().Log(&FSession, llError, "Cannot initialize the toRGB conversion context");
    // A picture that cannot be converted now will not convert later either: that preview stops for this run.
    FControl.SetPictureFlag(kind, false);
    return;
  }
  if (kind == kPreviewBitmapFlag)
    FControl.PreviewBitmap(FPreviewConverter.OutputBitmap, FPreprocessedCount, PtsUs);
  else if (!FControl.ShowPreviewWindow(FPreviewConverter.OutputBitmap, FPreprocessedCount, PtsUs))
    FControl.SetPictureFlag(kPreviewWindowFlag, false);  // closed by the user: no more pictures for it
}

double TTranscoder::FoldedSyncTime(TOutputStreamState& Out, double StandsAt) {
  const TInputStreamState& sync = *FInputStreams[Out.SyncIndex];
  double time = (static_cast<double>(sync.Pts) - static_cast<double>(FOptions.StartTime) -
                 static_cast<double>(Out.SyncShiftUs)) / 1000000.0;
  const double gap = time - StandsAt;
  if (std::fabs(gap) * 1000000.0 > static_cast<double>(kImplausibleGapUs) && !FOptions.CopyTimestamps) {
    // Damaged times: the data goes on where the output stands.
    Out.SyncShiftUs += std::llround(gap * 1000000.0);
    TFFLogger::Get().LogFmt(&FSession, llVerbose, "Output stream #%d.%d: timestamp jump of %.1f s ignored",
                            Out.FileIndex, Out.Index, gap);
    time = StandsAt;
  }
  return time;
}

int TTranscoder::VideoOutput(TOutputStreamState& Out, TInputStreamState& In, AVFrame& Picture) {
  (void)In;
  const double timeBase = av_q2d(Out.Encoder->time_base);
  const double syncIpts = FoldedSyncTime(Out, static_cast<double>(Out.SyncOpts) * timeBase) / timeBase;
  int frames = FrameCount(Out, syncIpts);
  frames = std::min(frames, FOptions.MaxFrames[miVideo] - Out.FrameNumber);
  if (frames <= 0) return 0;
  TFramePtr frame = PictureToEncode(Out, Picture);
  if (!frame) return 0;
  const bool interlaced = Out.Encoder->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
  frame->interlaced_frame = Picture.interlaced_frame;
  if (interlaced) frame->top_field_first = FOptions.TopFieldFirst == -1 ? Picture.top_field_first : FOptions.TopFieldFirst;
  frame->quality = FOptions.SameQuality ? static_cast<int>(std::lround(In.Quality)) : Out.Encoder->global_quality;
  if (FOptions.MeThreshold == 0) frame->pict_type = AV_PICTURE_TYPE_NONE;
  int size = 0;
  for (int i = 0; i < frames && !FControl.StopRequested(); ++i) {
    frame->pts = Out.SyncOpts;
    size = Encode(Out, frame.get());
    // The time of the picture just handed to the encoder, which may give its packet later.
    PreviewStep(*frame, ff::av_rescale_q(frame->pts, Out.Encoder->time_base, kMicrosecondBase));
    ++Out.SyncOpts;
    ++Out.FrameNumber;
  }
  return size;
}

}  // namespace trevalo
