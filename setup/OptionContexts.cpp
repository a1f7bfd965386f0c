/*
 * Allocating first frees the old templates and clears the recorded option names, so each call
 * starts over with no recorded options. The five codec templates are tagged in the same order as
 * the CodecTemplates array: video, audio, data, subtitle, attachment. A codec context that fails
 * to allocate stays null and gets no type. The scaler converts 16x16 YUV420P to the same size and
 * format; only its flags vary.
 */
#include "setup/OptionContexts.h"

namespace trevalo {

void AllocateOptionContexts(TOptionContexts& Contexts, int SwsFlags) {
  FreeOptionContexts(Contexts);
  static const AVMediaType kTypes[5] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                        AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
  for (int i = 0; i < 5; ++i) {
    Contexts.CodecTemplates[i].reset(ff::avcodec_alloc_context3(nullptr));
    if (Contexts.CodecTemplates[i]) Contexts.CodecTemplates[i]->codec_type = kTypes[i];
  }
  Contexts.FormatTemplate.reset(ff::avformat_alloc_context());
  Contexts.ScalerTemplate.reset(
      ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P, SwsFlags, nullptr, nullptr, nullptr));
}

void FreeOptionContexts(TOptionContexts& Contexts) {
  Contexts.OptionNames.clear();
  Contexts.NamesSetOn.clear();
  for (auto& t : Contexts.CodecTemplates) t.reset();
  Contexts.FormatTemplate.reset();
  Contexts.ScalerTemplate.reset();
}

}  // namespace trevalo
