// Video filter chains of an input stream: the deinterlacer in front of the
// hooks, and the "vf" chain that crops, scales and filters the pictures into
// the encoder's size and pixel format.
#include <algorithm>

#include "base/Exceptions.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

// "in" is the chain's open output on the source, "out" its open input on the sink.
int ParseInto(AVFilterGraph* Graph, const std::string& Description, AVFilterContext* Source, AVFilterContext* Sink) {
  AVFilterInOut* outputs = ff::avfilter_inout_alloc();
  AVFilterInOut* inputs = ff::avfilter_inout_alloc();
  int result = AVERROR(ENOMEM);
  if (outputs && inputs) {
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = Source;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = Sink;
    result = ff::avfilter_graph_parse_ptr(Graph, Description.c_str(), &inputs, &outputs, nullptr);
  }
  ff::avfilter_inout_free(&inputs);
  ff::avfilter_inout_free(&outputs);
  return result;
}

// Scales a picture of display aspect Shape into the largest part of the
// encoder's frame that shows it undistorted and pads the rest black, so that
// the frame keeps the encoder's own display aspect. The pixel aspect is set
// again at the end: the scaler would otherwise hand on one that keeps the
// shape by other means, and the encoder takes the pictures' aspect.
std::string ShapeKeepingScale(const AVCodecContext& Encoder, float Shape, unsigned SwsFlags) {
  const AVRational sar = Encoder.sample_aspect_ratio.num > 0 ? Encoder.sample_aspect_ratio : AVRational{1, 1};
  const double frame = static_cast<double>(Encoder.width) * sar.num / (static_cast<double>(Encoder.height) * sar.den);
  int width = Encoder.width, height = Encoder.height;
  const auto even = [](double Value) { return std::max(2, static_cast<int>(Value / 2) * 2); };
  if (Shape > frame)
    height = std::min(height, even(Encoder.height * frame / Shape));  // black bands above and below
  else
    width = std::min(width, even(Encoder.width * Shape / frame));  // black bands left and right
  return Format("scale=%d:%d:flags=0x%X,pad=%d:%d:%d:%d:black,setsar=%d/%d", width, height, SwsFlags, Encoder.width,
                Encoder.height, (Encoder.width - width) / 2 / 2 * 2, (Encoder.height - height) / 2 / 2 * 2, sar.num,
                sar.den);
}

}  // namespace

void TTranscoder::ConfigureChain(TFilterChain& Chain, int Width, int Height, int PixelFormat, AVRational Aspect) {
  Chain.Source = Chain.Sink = nullptr;
  Chain.Graph.reset(ff::avfilter_graph_alloc());
  if (!Chain.Graph) throw FFmpegException("Error opening filters!");
  AVFilterGraph* graph = Chain.Graph.get();
  graph->scale_sws_opts = ff::av_strdup(Format("flags=0x%X", static_cast<unsigned>(FOptions.SwsFlags)).c_str());
  if (!Aspect.num || !Aspect.den) Aspect = {1, 1};
  const std::string source = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", Width,
                                    Height, PixelFormat, Aspect.num, Aspect.den);
  const std::string description = Chain.Describe(Width, Height);
  int result = ff::avfilter_graph_create_filter(&Chain.Source, ff::avfilter_get_by_name("buffer"), "src",
                                                source.c_str(), nullptr, graph);
  if (result >= 0)
    result = ff::avfilter_graph_create_filter(&Chain.Sink, ff::avfilter_get_by_name("buffersink"), "out", nullptr,
                                              nullptr, graph);
  if (result >= 0) result = ParseInto(graph, description, Chain.Source, Chain.Sink);
  if (result >= 0) result = ff::avfilter_graph_config(graph, nullptr);
  if (result < 0) {
    throw FFmpegException("Error opening filters: " + FormatErrorText(description, result));
  }
  Chain.Width = Width;
  Chain.Height = Height;
  Chain.PixelFormat = PixelFormat;
}

std::unique_ptr<TFilterChain> TTranscoder::BuildFilterChain(const AVCodecContext& Decoder, const AVStream& Stream,
                                                            std::function<std::string(int, int)> Describe) {
  auto chain = std::make_unique<TFilterChain>();
  chain->Describe = std::move(Describe);
  const AVRational aspect = Decoder.sample_aspect_ratio.num ? Decoder.sample_aspect_ratio : Stream.sample_aspect_ratio;
  ConfigureChain(*chain, Decoder.width, Decoder.height, Decoder.pix_fmt, aspect);
  return chain;
}

// Crop, scale, the asked filters and the encoder's pixel format, for pictures of Width x Height.
std::string TTranscoder::VideoFilterDescription(const TVideoPath& Video, const AVCodecContext& Encoder, int Width,
                                                 int Height) const {
  // Once the chain exists the encoder's size is settled: pictures of another size are made to fit it.
  const bool settled = Video.Filters != nullptr;
  const auto band = [](int Size, int Band, int Initial) {
    return Initial > 0 && Size != Initial ? static_cast<int>(static_cast<int64_t>(Size) * Band / Initial) & ~1 : Band;
  };
  const int top = band(Height, Video.InitialTopBand, Video.InitialHeight);
  const int bottom = band(Height, Video.InitialBottomBand, Video.InitialHeight);
  const int left = band(Width, Video.InitialLeftBand, Video.InitialWidth);
  const int right = band(Width, Video.InitialRightBand, Video.InitialWidth);
  const int width = Width - (left + right);
  const int height = Height - (top + bottom);
  std::string description;
  if (FOptions.CropTop || FOptions.CropBottom || FOptions.CropLeft || FOptions.CropRight)
    description += Format("crop=w=%d:h=%d:x=%d:y=%d,", width, height, left, top);
  const std::string scale =
      Format("scale=%d:%d:flags=0x%X", Encoder.width, Encoder.height, static_cast<unsigned>(FOptions.SwsFlags));
  if (FOptions.KeptPictureShape > 0)
    description += ShapeKeepingScale(Encoder, FOptions.KeptPictureShape, static_cast<unsigned>(FOptions.SwsFlags)) + ",";
  else if (Encoder.width != width || Encoder.height != height)
    description += scale + ",";
  description += FOptions.VideoFilters;
  // The asked filters may be none (the shape kept alone).
  if (!description.empty() && description.back() == ',') description.pop_back();
  if (settled) description += "," + scale;
  // The encoder takes one pixel format only.
  const char* format = ff::av_get_pix_fmt_name(Encoder.pix_fmt);
  description += Format(",format=pix_fmts=%s", format ? format : "yuv420p");
  return description;
}

void TTranscoder::BuildVideoFilters(TOutputStreamState& Out, TInputStreamState& In) {
  if (FOptions.Deinterlace && !In.Deinterlacer)
    In.Deinterlacer = BuildFilterChain(*In.Decoder, *In.Stream, [](int, int) {
      return std::string("yadif=mode=send_frame:parity=auto:deint=all");
    });
  if (!FOptions.VideoFiltersInUse || Out.Video.Filters) return;
  const TVideoPath* video = &Out.Video;
  const AVCodecContext* encoder = Out.Encoder;
  Out.Video.Filters = BuildFilterChain(*In.Decoder, *In.Stream, [this, video, encoder](int Width, int Height) {
    return VideoFilterDescription(*video, *encoder, Width, Height);
  });
  Out.Encoder->width = ff::av_buffersink_get_w(Out.Video.Filters->Sink);
  Out.Encoder->height = ff::av_buffersink_get_h(Out.Video.Filters->Sink);
}

void TTranscoder::RunChain(TFilterChain& Chain, TInputStreamState& In, AVFrame* Picture,
                           const std::function<void(AVFrame&)>& Consume) {
  if (Picture && (Picture->width != Chain.Width || Picture->height != Chain.Height ||
                  Picture->format != Chain.PixelFormat)) {
    // What the old graph holds back comes out before the graph for the new pictures replaces it.
    RunChain(Chain, In, nullptr, Consume);
    const AVRational aspect =
        Picture->sample_aspect_ratio.num ? Picture->sample_aspect_ratio : In.Stream->sample_aspect_ratio;
    ConfigureChain(Chain, Picture->width, Picture->height, Picture->format, aspect);
  }
  if (ff::av_buffersrc_add_frame_flags(Chain.Source, Picture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
  TFramePtr filtered(ff::av_frame_alloc());
  if (!filtered) throw FFmpegException(kOutOfMemoryText);
  const AVRational base = ff::av_buffersink_get_time_base(Chain.Sink);
  while (ff::av_buffersink_get_frame(Chain.Sink, filtered.get()) >= 0) {
    if (filtered->pts != AV_NOPTS_VALUE) In.Pts = ff::av_rescale_q(filtered->pts, base, kMicrosecondBase);
    // Whatever follows takes the picture's time in microseconds again.
    filtered->pts = In.Pts;
    Consume(*filtered);
    ff::av_frame_unref(filtered.get());
  }
}

bool TTranscoder::HasVideoFilters(int InputIndex) const {
  for (const auto& out : FOutputStreams)
    if (out->SourceIndex == InputIndex && out->Video.Filters) return true;
  return false;
}

void TTranscoder::FilterPicture(int InputIndex, AVFrame& Picture) {
  if (!HasVideoFilters(InputIndex)) return DeliverFrame(InputIndex, Picture);
  TInputStreamState& in = *FInputStreams[InputIndex];
  const int64_t pts = in.Pts;
  for (auto& out : FOutputStreams) {
    if (out->SourceIndex != InputIndex || !out->EncodingNeeded) continue;
    TOutputStreamState* only = out.get();
    // Each chain gives the times of its own pictures: the next one starts from the decoded picture's.
    in.Pts = pts;
    if (out->Video.Filters)
      RunChain(*out->Video.Filters, in, &Picture, [&](AVFrame& Filtered) { DeliverFrame(InputIndex, Filtered, only); });
    else
      DeliverFrame(InputIndex, Picture, only);
  }
}

void TTranscoder::FlushFilters(int InputIndex) {
  TInputStreamState& in = *FInputStreams[InputIndex];
  if (in.Deinterlacer)
    RunChain(*in.Deinterlacer, in, nullptr, [&](AVFrame& Picture) { PreprocessPicture(InputIndex, Picture); });
  for (auto& out : FOutputStreams) {
    if (out->SourceIndex != InputIndex || !out->Video.Filters) continue;
    TOutputStreamState* only = out.get();
    RunChain(*out->Video.Filters, in, nullptr, [&](AVFrame& Filtered) { DeliverFrame(InputIndex, Filtered, only); });
  }
}

}  // namespace trevalo
