// Video filter chains of an input stream: the deinterlacer in front of the
// hooks, and the "vf" chain that crops, scales and filters the pictures into
// the encoder's size and pixel format.
#include "engine/Exceptions.h"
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

}  // namespace

std::unique_ptr<TFilterChain> TTranscoder::BuildFilterChain(const AVCodecContext& Decoder, const AVStream& Stream,
                                                            const std::string& Description) {
  auto chain = std::make_unique<TFilterChain>();
  chain->Graph.reset(ff::avfilter_graph_alloc());
  if (!chain->Graph) throw FFmpegException("Error opening filters!");
  AVFilterGraph* graph = chain->Graph.get();
  graph->scale_sws_opts = ff::av_strdup(Format("flags=0x%X", static_cast<unsigned>(O.SwsFlags)).c_str());
  AVRational aspect = Decoder.sample_aspect_ratio.num ? Decoder.sample_aspect_ratio : Stream.sample_aspect_ratio;
  if (!aspect.num || !aspect.den) aspect = {1, 1};
  const std::string source = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                                    Decoder.width, Decoder.height, Decoder.pix_fmt, aspect.num, aspect.den);
  int result = ff::avfilter_graph_create_filter(&chain->Source, ff::avfilter_get_by_name("buffer"), "src",
                                                source.c_str(), nullptr, graph);
  if (result >= 0)
    result = ff::avfilter_graph_create_filter(&chain->Sink, ff::avfilter_get_by_name("buffersink"), "out", nullptr,
                                              nullptr, graph);
  if (result >= 0) result = ParseInto(graph, Description, chain->Source, chain->Sink);
  if (result >= 0) result = ff::avfilter_graph_config(graph, nullptr);
  if (result < 0) {
    S.SetLastError(FormatErrorText(Description, result));
    throw FFmpegException("Error opening filters: " + S.LastError());
  }
  return chain;
}

void TTranscoder::BuildVideoFilters(TOutputStreamState& Out, TInputStreamState& In) {
  if (O.Deinterlace && !In.Deinterlacer)
    In.Deinterlacer = BuildFilterChain(*In.Decoder, *In.Stream, "yadif=mode=send_frame:parity=auto:deint=all");
  if (!O.VideoFiltersInUse || In.Filters) return;
  AVCodecContext* codec = Out.Encoder;
  const int width = In.Decoder->width - (O.CropLeft + O.CropRight);
  const int height = In.Decoder->height - (O.CropTop + O.CropBottom);
  std::string description;
  if (Out.VideoCrop) description += Format("crop=w=%d:h=%d:x=%d:y=%d,", width, height, O.CropLeft, O.CropTop);
  if (codec->width != width || codec->height != height)
    description += Format("scale=%d:%d:flags=0x%X,", codec->width, codec->height, static_cast<unsigned>(O.SwsFlags));
  description += O.VideoFilters;
  // The encoder takes one pixel format only.
  const char* format = ff::av_get_pix_fmt_name(codec->pix_fmt);
  description += Format(",format=pix_fmts=%s", format ? format : "yuv420p");
  S.SetLastError("");
  In.Filters = BuildFilterChain(*In.Decoder, *In.Stream, description);
  codec->width = ff::av_buffersink_get_w(In.Filters->Sink);
  codec->height = ff::av_buffersink_get_h(In.Filters->Sink);
}

void TTranscoder::RunChain(TFilterChain& Chain, TInputStreamState& In, AVFrame* Picture,
                           const std::function<void(AVFrame&)>& Consume) {
  if (ff::av_buffersrc_add_frame_flags(Chain.Source, Picture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
  TFramePtr filtered(ff::av_frame_alloc());
  if (!filtered) throw FFmpegException("av_mallocz fail");
  const AVRational base = ff::av_buffersink_get_time_base(Chain.Sink);
  while (ff::av_buffersink_get_frame(Chain.Sink, filtered.get()) >= 0) {
    if (filtered->pts != AV_NOPTS_VALUE) In.Pts = ff::av_rescale_q(filtered->pts, base, kMicrosecondBase);
    // Whatever follows takes the picture's time in microseconds again.
    filtered->pts = In.Pts;
    Consume(*filtered);
    ff::av_frame_unref(filtered.get());
  }
}

void TTranscoder::FilterPicture(int InputIndex, AVFrame& Picture) {
  TInputStreamState& in = *FInputStreams[InputIndex];
  if (in.Filters)
    RunChain(*in.Filters, in, &Picture, [&](AVFrame& Filtered) { DeliverFrame(InputIndex, Filtered); });
  else
    DeliverFrame(InputIndex, Picture);
}

void TTranscoder::FlushFilters(int InputIndex) {
  TInputStreamState& in = *FInputStreams[InputIndex];
  if (in.Deinterlacer)
    RunChain(*in.Deinterlacer, in, nullptr, [&](AVFrame& Picture) { PreprocessPicture(InputIndex, Picture); });
  if (in.Filters)
    RunChain(*in.Filters, in, nullptr, [&](AVFrame& Filtered) { DeliverFrame(InputIndex, Filtered); });
}

}  // namespace trevalo
