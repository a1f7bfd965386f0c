/*
 * Reads the options dialog's controls into one profile choice and hands it to the profile
 * translation for input or output options. Combo items become codec choices, radio indexes become
 * aspect, TV norm and channel values, and checked edits become numbers with fallbacks.
 */
#include "ui/model/OptionTranslation.h"

#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

using profiles::TAspectChoice;
using profiles::TTvType;

profiles::TCodecChoice CodecChoiceOf(const TCodecItem* Item) {
  // No selected item gives a default-constructed choice rather than reading through a null
  // pointer.
  return Item ? profiles::TCodecChoice{Item->Codec.Name, Item->Text} : profiles::TCodecChoice{};
}

TAspectChoice AspectOf(int ItemIndex) {
  // Index -1 (nothing selected) and index 0 both give Auto.
  return ItemIndex == 1 ? TAspectChoice::Standard : ItemIndex == 2 ? TAspectChoice::Wide : TAspectChoice::Auto;
}

}  // namespace

profiles::TProfileChoice ChoiceOfDialog(const TOptionsDialogState& Dialog) {
  profiles::TProfileChoice choice;
  choice.Profile = Dialog.SelectedEntry();
  choice.QualityItem = Dialog.Quality.ItemIndex;
  choice.FrameSize = Dialog.FrameSizeText();
  choice.FrameRate = Dialog.FrameRateText();
  choice.VideoCodec = CodecChoiceOf(Dialog.VideoCodec.Selected());
  choice.AudioCodec = CodecChoiceOf(Dialog.AudioCodec.Selected());
  choice.Aspect = AspectOf(Dialog.AspectRatio.ItemIndex);
  // Only item 1 means NTSC; item 0 and nothing selected both give PAL.
  choice.TvType = Dialog.TvType.ItemIndex == 1 ? TTvType::Ntsc : TTvType::Pal;
  // Item 0 ("Auto") leaves Channels unset; Mono and Stereo, items 1 and 2, give 1 and 2 channels.
  if (Dialog.Channels.ItemIndex > 0) choice.Channels = Dialog.Channels.ItemIndex;
  if (const std::string* rate = Dialog.SampleRate.Selected(); rate && Dialog.SampleRate.ItemIndex > 0)
    choice.SampleRateHz = ToIntDef(*rate, 22050);
  if (Dialog.AdjustVolume) choice.Volume = ToIntDef(Dialog.Volume.EditText, -1);
  if (Dialog.VideoBitRateChecked) choice.VideoKbps = ToIntDef(Dialog.VideoBitRate.EditText, 200);
  if (Dialog.AudioBitRateChecked) choice.AudioKbps = ToIntDef(Dialog.AudioBitRate.EditText, 64);
  choice.UseAviContainer = Dialog.UseAviContainer;
  choice.ExtOptions = Dialog.EngineOptions;
  choice.Overwrite = Dialog.Overwrite;
  return choice;
}

TInputOptions TranslateInputOptions(const TOptionsDialogState& Dialog, const TProbedSource& Source) {
  return profiles::TranslateInputOptions(ChoiceOfDialog(Dialog), Source);
}

TOutputOptions TranslateOutputOptions(const TOptionsDialogState& Dialog,
                                      const TProbedSource& Source,
                                      const std::string& OutputFolder, bool CopyStreams) {
  profiles::TProfileChoice choice = ChoiceOfDialog(Dialog);
  // Set after ChoiceOfDialog, which leaves it at its default; the input translation never receives
  // it.
  choice.CopyStreams = CopyStreams;
  return profiles::TranslateOutputOptions(choice, Source, OutputFolder);
}

}  // namespace trevalo::model
