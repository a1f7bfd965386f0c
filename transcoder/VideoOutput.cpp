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
  } else if (vdelta >= 0.5) {
    // The picture takes the slot nearest its time, round(SyncIpts), and the
    // slots before it are filled: counting only up to the time would put
    // every picture after a late start (or a gap) most of a frame early, for
    // good, as the small steps that follow are all taken as in time.
    // A jump of the sync time can ask for more pictures than an int holds: no more than the run may still write.
    const double budget = std::max(1, FOptions.MaxFrames[miVideo] - Out.FrameNumber);
    frames = static_cast<int>(std::lround(std::min(vdelta, budget - 1))) + 1;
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
  if (!Out.Video.VideoResample || !Out.Video.Scaler)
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
  // Asked here, where a refusal ends the run with its reason; the encoder thread's scaler follows on its own.
  Out.Video.Scaler->Prepare(Out.Video.ResampleWidth, Out.Video.ResampleHeight, Picture.format);
}

// The scaler works in slices on the run's share of the cores, as the codecs do:
// scaling into a large picture size is otherwise the one serial step left.
// Beside an encoder on a thread of its own the cores are taken already, and
// slicing only adds the slices' wake-ups and overlapping lines; there the
// encoder's thread gets a scaler of its own as well.
void TTranscoder::MakeScaler(TVideoPath& Video, const AVCodecContext& Encoder, bool OwnThread, int SourceFormat) {
  const TScaleTarget target{Encoder.width, Encoder.height, Encoder.pix_fmt, FOptions.SwsFlags,
                            OwnThread ? 1 : RunCores()};
  Video.Scaler = std::make_unique<TPictureScaler>(target);
  Video.Scaler->Prepare(Video.ResampleWidth, Video.ResampleHeight, SourceFormat);
  Video.WorkerScaler = OwnThread ? std::make_unique<TPictureScaler>(target) : nullptr;
}

TEncoderWorker::TPrepare TTranscoder::WorkerScaling(TOutputStreamState& Out) {
  TPictureScaler* scaler = Out.Video.WorkerScaler.get();  // outlives the worker, which is ended first
  if (!scaler) return nullptr;
  return [scaler](const AVFrame& Picture) { return scaler->Scale(Picture); };
}

// The picture as the encoder takes it: cropped, and scaled when the sizes or
// formats differ. Scaling is the one step of a picture's way that either the
// reading thread or an encoder's own thread can do. When the encoder is short
// of pictures, its thread has time and scales the picture itself
// (ScaleOnWorker); otherwise the reading thread scales it. The work then goes
// to whichever side waits: on a source that is slow to decode (720p H.264
// into DVD) the reading thread no longer keeps the decoder waiting while it
// scales, and on one that decodes fast the encoder is not slowed by it. A
// picture encoded more than once (Copies, a lower source rate than the
// target's) is scaled once, here, and the encoder takes the same picture for
// each copy.
TFramePtr TTranscoder::PictureToEncode(TOutputStreamState& Out, AVFrame& Picture, int Copies, bool& ScaleOnWorker) {
  ScaleOnWorker = false;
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
  // A preview shows the picture as it is encoded: one due now is scaled here.
  if (Copies == 1 && Out.Worker && Out.Video.WorkerScaler && !PreviewDue(ff::av_gettime()) && Out.Worker->Hungry()) {
    ScaleOnWorker = true;
    return source;
  }
  return Out.Video.Scaler->Scale(*source);
}

uint8_t TTranscoder::WantedPreview() const {
  const uint8_t flags = FControl.PictureFlags();
  // The bitmap event takes precedence: with both flags only the bitmaps go out.
  if ((flags & kPreviewBitmapFlag) && FControl.WantsPreviewBitmaps()) return kPreviewBitmapFlag;
  if ((flags & kPreviewWindowFlag) && FControl.WantsPreviewWindow()) return kPreviewWindowFlag;
  return 0;
}

bool TTranscoder::PreviewDue(int64_t Now) const {
  return WantedPreview() != 0 && Now - FLastPreview > FControl.PreviewIntervalUs();
}

void TTranscoder::PreviewStep(const AVFrame& Picture, int64_t PtsUs) {
  const int64_t now = ff::av_gettime();
  if (!PreviewDue(now)) return;
  const uint8_t kind = WantedPreview();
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
  bool scaleOnWorker = false;
  TFramePtr frame = PictureToEncode(Out, Picture, frames, scaleOnWorker);
  if (!frame) return 0;
  const bool interlaced = Out.Encoder->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
  frame->interlaced_frame = Picture.interlaced_frame;
  if (interlaced) frame->top_field_first = FOptions.TopFieldFirst == -1 ? Picture.top_field_first : FOptions.TopFieldFirst;
  frame->quality = FOptions.SameQuality ? static_cast<int>(std::lround(In.Quality)) : Out.Encoder->global_quality;
  if (FOptions.MeThreshold == 0) frame->pict_type = AV_PICTURE_TYPE_NONE;
  int size = 0;
  for (int i = 0; i < frames && !FControl.StopRequested(); ++i) {
    // Copies that fill a gap stand for the time before this picture: they show the one that came before it.
    if (i < frames - 1 && Out.Video.LastPicture) {
      Out.Video.LastPicture->pts = Out.SyncOpts;
      size = Encode(Out, Out.Video.LastPicture.get(), Out.Video.LastScaledOnWorker);
      ++Out.SyncOpts;
      ++Out.FrameNumber;
      continue;
    }
    frame->pts = Out.SyncOpts;
    size = Encode(Out, frame.get(), scaleOnWorker);
    // The time of the picture just handed to the encoder, which may give its packet later. A picture the
    // encoder's thread scales is not previewed: its turn comes with the next one.
    if (!scaleOnWorker)
      PreviewStep(*frame, ff::av_rescale_q(frame->pts, Out.Encoder->time_base, kMicrosecondBase));
    ++Out.SyncOpts;
    ++Out.FrameNumber;
  }
  Out.Video.LastPicture = std::move(frame);
  Out.Video.LastScaledOnWorker = scaleOnWorker;
  return size;
}

}  // namespace trevalo
