// Owning handles for objects of the FFmpeg libraries, freed through the bound slots.
#pragma once

#include <memory>

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {

// Every deleter first checks its bound slot; while the library is unbound the slot is null,
// nothing is called and the object is not freed.
struct TCodecContextDeleter {
  void operator()(AVCodecContext* p) const {
    // The free functions that take a pointer to a pointer clear only the deleter's local copy;
    // unique_ptr has already let go of its own.
    if (ff::avcodec_free_context) ff::avcodec_free_context(&p);
  }
};
// For a context that never went through avformat_open_input; an opened input needs the deleter
// below.
struct TFormatContextDeleter {  // a context that was never opened as input
  void operator()(AVFormatContext* p) const {
    if (ff::avformat_free_context) ff::avformat_free_context(p);
  }
};
struct TInputFormatContextDeleter {
  void operator()(AVFormatContext* p) const {
    // Closing an input frees the context too; with AVFMT_FLAG_CUSTOM_IO the library leaves pb to
    // its owner, which must outlive this call.
    if (ff::avformat_close_input) ff::avformat_close_input(&p);
  }
};
struct TSwsContextDeleter {
  void operator()(SwsContext* p) const {
    if (ff::sws_freeContext) ff::sws_freeContext(p);
  }
};
struct TFrameDeleter {
  void operator()(AVFrame* p) const {
    if (ff::av_frame_free) ff::av_frame_free(&p);
  }
};
struct TPacketDeleter {
  void operator()(AVPacket* p) const {
    if (ff::av_packet_free) ff::av_packet_free(&p);
  }
};
// For buffers from av_malloc, such as the picture converter's conversion buffer.
struct TAvFreeDeleter {
  void operator()(void* p) const {
    if (ff::av_free) ff::av_free(p);
  }
};

struct TSwrContextDeleter {
  void operator()(SwrContext* p) const {
    if (ff::swr_free) ff::swr_free(&p);
  }
};
struct TFilterGraphDeleter {
  void operator()(AVFilterGraph* p) const {
    if (ff::avfilter_graph_free) ff::avfilter_graph_free(&p);
  }
};
struct TBsfContextDeleter {
  void operator()(AVBSFContext* p) const {
    if (ff::av_bsf_free) ff::av_bsf_free(&p);
  }
};
struct TAudioFifoDeleter {
  void operator()(AVAudioFifo* p) const {
    // This free function takes the pointer itself, not its address.
    if (ff::av_audio_fifo_free) ff::av_audio_fifo_free(p);
  }
};

using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using TFormatContextPtr = std::unique_ptr<AVFormatContext, TFormatContextDeleter>;
using TInputFormatContextPtr = std::unique_ptr<AVFormatContext, TInputFormatContextDeleter>;
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;
using TSwrContextPtr = std::unique_ptr<SwrContext, TSwrContextDeleter>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphDeleter>;
using TBsfContextPtr = std::unique_ptr<AVBSFContext, TBsfContextDeleter>;
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, TAudioFifoDeleter>;

}  // namespace trevalo
