// Run-time bindings of the FFmpeg libraries.
//
// The installed headers give the engine its types and prototypes; the
// functions themselves are reached only through the slots declared here,
// which the loader fills with dlsym. Code of the engine calls `ff::name(...)`,
// never `::name(...)`: a direct call would make the linker pull the library in,
// and the build would fail to link (nothing links the libraries).
//
// To bind another function, add its name to the list of its library below.
// Every listed name is mandatory: a library that lacks one is refused.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/eval.h>
#include <libavutil/fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// clang-format off
#define TRV_AVUTIL_FUNCTIONS(X) \
  X(av_log) X(av_log_set_callback) X(av_log_set_level) X(av_log_get_level) X(av_log_default_callback) \
  X(av_malloc) X(av_mallocz) X(av_realloc) X(av_free) X(av_freep) X(av_strdup) X(av_strlcpy) X(av_strstart) \
  X(av_dict_set) X(av_dict_get) X(av_dict_free) X(av_dict_copy) X(av_dict_count) \
  X(av_rescale) X(av_rescale_q) X(av_rescale_rnd) X(av_reduce) X(av_gcd) X(av_compare_ts) X(av_d2q) \
  X(av_find_nearest_q_idx) X(av_gettime) X(av_gettime_relative) X(av_strerror) \
  X(av_opt_find) X(av_opt_set) X(av_opt_get) X(av_opt_set_int) X(av_opt_set_dict) X(av_opt_next) \
  X(av_opt_child_class_iterate) X(av_opt_get_int) X(av_get_pix_fmt_string) X(av_get_sample_fmt_string) \
  X(av_get_pix_fmt) X(av_get_pix_fmt_name) X(av_pix_fmt_desc_get) X(av_get_sample_fmt) \
  X(av_get_sample_fmt_name) X(av_get_bytes_per_sample) X(av_samples_get_buffer_size) \
  X(av_parse_video_rate) X(av_parse_video_size) X(av_parse_time) X(av_parse_ratio) \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_ref) X(av_frame_get_buffer) \
  X(av_frame_make_writable) X(av_frame_is_writable) \
  X(av_image_alloc) X(av_image_copy) X(av_image_get_buffer_size) X(av_image_fill_arrays) \
  X(av_image_copy_to_buffer) X(av_image_check_size) X(av_strtod) X(av_opt_eval_int64) \
  X(av_channel_layout_default) X(av_channel_layout_uninit) X(av_channel_layout_copy) \
  X(av_channel_layout_describe) X(av_channel_layout_compare) X(av_get_media_type_string) X(av_get_picture_type_char) \
  X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_write) X(av_audio_fifo_read) \
  X(av_audio_fifo_size) X(av_samples_set_silence) X(av_frame_clone)

// Like the list above, this is an X-macro: the caller passes a one-argument macro as X, which is
// applied to each name in turn, so one list can yield several pieces of code that stay in step.
// Besides the codec calls it holds the packet functions and the bitstream filter calls from
// libavcodec/bsf.h, which libavcodec exports too.
#define TRV_AVCODEC_FUNCTIONS(X) \
  X(avcodec_version) X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2) X(avcodec_close) \
  X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder) \
  X(avcodec_find_encoder_by_name) X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) \
  X(avcodec_parameters_copy) X(avcodec_parameters_alloc) X(avcodec_parameters_free) \
  X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet) \
  X(avcodec_flush_buffers) X(avcodec_string) X(avcodec_get_name) X(avcodec_get_class) \
  X(avcodec_get_type) X(avcodec_descriptor_get) X(avcodec_descriptor_get_by_name) \
  X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free) \
  X(av_codec_iterate) X(av_codec_is_encoder) X(av_codec_is_decoder) X(av_get_bits_per_sample) \
  X(avcodec_align_dimensions2) \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_packet_ref) X(av_packet_rescale_ts) \
  X(av_packet_make_refcounted) X(av_new_packet) X(av_packet_get_side_data) X(av_packet_clone) \
  X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet) X(av_bsf_receive_packet) \
  X(av_bsf_free) X(av_bsf_list_parse_str)

// The libavformat list holds, next to demuxing and muxing, the avio_* byte I/O calls from
// libavformat/avio.h and avformat_network_init. Entries are separated only by whitespace, and
// every line but the last ends in a backslash, so a new line of names needs one on the line before
// it.
#define TRV_AVFORMAT_FUNCTIONS(X) \
  X(avformat_version) X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input) \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_alloc_output_context2) \
  X(avformat_new_stream) X(avformat_write_header) X(avformat_init_output) X(av_write_trailer) \
  X(av_interleaved_write_frame) X(av_write_frame) X(av_read_frame) X(av_read_play) X(av_read_pause) \
  X(av_seek_frame) X(avformat_seek_file) X(av_find_input_format) X(av_guess_format) X(av_guess_codec) \
  X(av_codec_get_id) X(av_codec_get_tag) X(av_filename_number_test) X(av_demuxer_iterate) \
  X(av_muxer_iterate) X(av_dump_format) X(avformat_query_codec) X(avformat_get_class) \
  X(avio_alloc_context) X(avio_context_free) X(avio_open) X(avio_open2) X(avio_closep) X(avio_close) \
  X(avio_size) X(avio_seek) X(avio_feof) X(avio_flush) X(avio_write) X(avio_read) \
  X(av_find_best_stream) X(av_sdp_create) X(avformat_network_init)

// The libavfilter list also covers the buffer source and buffer sink calls (av_buffersrc_*,
// av_buffersink_*), through which frames enter and leave a filter graph. They are declared in the
// buffersrc.h and buffersink.h headers included above and are exported by libavfilter, so they
// belong here and not in another library's list.
#define TRV_AVFILTER_FUNCTIONS(X) \
  X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free) \
  X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) X(avfilter_init_str) X(avfilter_link) \
  X(avfilter_graph_parse_ptr) X(avfilter_graph_config) X(avfilter_inout_alloc) X(avfilter_inout_free) \
  X(av_buffersrc_add_frame_flags) X(av_buffersrc_parameters_alloc) X(av_buffersrc_parameters_set) \
  X(av_buffersink_get_frame) X(av_buffersink_get_frame_flags) X(av_buffersink_get_w) \
  X(av_buffersink_get_h) X(av_buffersink_get_format) X(av_buffersink_get_time_base) \
  X(av_buffersink_get_frame_rate) X(av_buffersink_get_sample_aspect_ratio)

// libswscale: image scaling and pixel format conversion. The *_version entry that heads this list
// and most of the others is bound like any other name, so each loaded library's version can be
// read through its slot.
#define TRV_SWSCALE_FUNCTIONS(X) \
  X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale) X(sws_scale_frame) \
  X(sws_get_class) X(sws_alloc_context) X(sws_init_context) X(sws_isSupportedInput) X(sws_isSupportedOutput)

// libswresample: audio resampling and sample format conversion. A name listed under a library that
// does not export it makes that library fail to bind, so each function must sit in the list of the
// library it comes from.
#define TRV_SWRESAMPLE_FUNCTIONS(X) \
  X(swresample_version) X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) \
  X(swr_set_compensation) X(swr_get_delay) X(swr_is_initialized) X(swr_get_class)
// clang-format on

namespace ff {
// decltype(&::name) is the pointer type of the prototype in the installed header, so ff::name(...)
// checks its arguments against that prototype without a hand-written signature. The operand of
// decltype is not evaluated, so naming ::name here gives the linker no reference. extern makes
// this a declaration only, so every file that includes the header shares one slot per name.
#define TRV_DECLARE_SLOT(name) extern decltype(&::name) name;
// Expands the six lists into slots inside namespace ff, each named like its library function, so
// ff::av_log and ::av_log are different entities. The helper macro is undefined right after, so it
// does not reach files that include this header. A slot may be null until bound: the logger tests
// ff::av_log_set_level before calling it.
TRV_AVUTIL_FUNCTIONS(TRV_DECLARE_SLOT)
TRV_AVCODEC_FUNCTIONS(TRV_DECLARE_SLOT)
TRV_AVFORMAT_FUNCTIONS(TRV_DECLARE_SLOT)
TRV_AVFILTER_FUNCTIONS(TRV_DECLARE_SLOT)
TRV_SWSCALE_FUNCTIONS(TRV_DECLARE_SLOT)
TRV_SWRESAMPLE_FUNCTIONS(TRV_DECLARE_SLOT)
#undef TRV_DECLARE_SLOT
}  // namespace ff
