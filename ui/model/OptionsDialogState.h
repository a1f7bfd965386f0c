// The state of the output options dialog without any widget: which format
// button is down, what each combo holds and selects, the radio groups, track
// bars, hidden edits, labels and check boxes, and the rules that fill and
// enable them. The dialog window only shows these fields and forwards the
// user's actions to the methods.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/FormatCatalogue.h"
#include "ui/model/OutFileData.h"

namespace trevalo::model {

// A drop-down list or radio group: items, the selected item (-1 for none),
// and whether the control is enabled and shown.
template <class TItem>
struct TItemList {
  std::vector<TItem> Items;
  int ItemIndex = -1;
  bool Enabled = true;
  bool Visible = true;

  int Count() const { return static_cast<int>(Items.size()); }
  const TItem* Selected() const {
    return ItemIndex >= 0 && ItemIndex < Count() ? &Items[ItemIndex] : nullptr;
  }
  // Selects an existing item; an index outside the list changes nothing.
  bool Select(int Index) {
    if (Index < 0 || Index >= Count()) return false;
    ItemIndex = Index;
    return true;
  }
  void Refill(std::vector<TItem> NewItems) {
    Items = std::move(NewItems);
    ItemIndex = -1;
  }
};

struct TTrackBar {
  int Min = 0;
  int Max = 0;
  int Position = 0;
  bool Enabled = false;
};

// One track bar with the hidden edit that mirrors it and its label.
struct TTrackedValue {
  TTrackBar Bar;
  std::string EditText;
  bool EditEnabled = false;
  std::string Label;
};

class TOptionsDialogState {
 public:
  static constexpr int kAdvancedHeight = 630;
  static constexpr int kFoldedHeight = 388;
  static constexpr int kNormalVolume = 256;

  // Builds the state as the dialog is created: the AVI group loaded, every
  // radio group at item 0, track bars and hidden edits disabled.
  TOptionsDialogState();

  // Format button pressed: remember its name and load its group.
  void PressFormatButton(TFormatGroup Group);
  // Same, by component name compared without case; an unknown name changes
  // nothing and gives false.
  bool PressFormatButton(std::string_view Name);

  // Format combo changed: select the entry and apply it. An index outside the
  // combo changes nothing.
  void SelectFormat(int Index);

  // TV type clicked: select the norm and apply the TV type rule. The group
  // cannot be clicked while it is hidden.
  void ClickTvType(int Index);

  // Track bar moves: the position (kept within the bar's range) goes into the
  // hidden edit and the label.
  void SetVolumePosition(int Position);
  void SetVideoBitRatePosition(int Position);
  void SetAudioBitRatePosition(int Position);

  // Check boxes enable or disable their track bar and hidden edit.
  void SetAdjustVolume(bool Checked);
  void SetVideoBitRateChecked(bool Checked);
  void SetAudioBitRateChecked(bool Checked);

  // "Advanced..." toggle and the dialog height it gives.
  void SetAdvanced(bool Down);
  int Height() const { return FHeight; }
  bool AdvancedDown() const { return FAdvancedDown; }
  void Shown();   // showing folds the section
  void Closed();  // closing releases the button and folds the section

  TFormatGroup Group() const { return FGroup; }
  bool MpegButtonDown() const { return FGroup == TFormatGroup::Mpeg; }
  // Component name of the last pressed button ("bAvi" until one is pressed).
  const std::string& FormatButtonName() const { return FFormatButtonName; }
  const TTip* SelectedEntry() const;

  // The indexes and values that let a file row put the dialog back exactly.
  void StoreChoices(TOutFileData& Data) const;
  void RestoreChoices(const TOutFileData& Data);

  // Controls. Plain data so that the window can show them; changes that carry
  // a rule go through the methods above.
  TItemList<const TTip*> Formats;
  TItemList<TQuality> Quality;
  TItemList<std::string> FrameSize;
  TItemList<std::string> FrameRate;
  TItemList<TCodecItem> VideoCodec;
  TItemList<TCodecItem> AudioCodec;
  TItemList<std::string> AspectRatio;
  TItemList<std::string> TvType;
  TItemList<std::string> SampleRate;
  TItemList<std::string> Channels;
  TTrackedValue Volume;
  TTrackedValue VideoBitRate;
  TTrackedValue AudioBitRate;
  bool AdjustVolume = false;
  bool VideoBitRateChecked = false;
  bool AudioBitRateChecked = false;
  bool UseAviContainer = false;
  // "Use AVI Container" is shown only for the entries whose output it changes.
  bool AviContainerVisible = false;
  bool Overwrite = false;  // hidden and never checked
  // Engine options for experts, name=value lines with the engine's (ffmpeg's)
  // option names, as the console's --engine-options; they win over the
  // values the entry computes, and the engine checks them as it does the
  // console's.
  std::string EngineOptions;

  // Combo texts as the translation reads them ("" when nothing is selected).
  std::string FrameSizeText() const;
  std::string FrameRateText() const;
  std::string QualityText() const;
  std::string VideoCodecText() const;
  std::string AudioCodecText() const;

 private:
  void LoadGroup(TFormatGroup Group);
  void ApplySelectedEntry();
  void ApplyTvTypeRule();
  void ApplyVolumeLabel();

  TFormatGroup FGroup = TFormatGroup::Avi;
  std::string FFormatButtonName = "bAvi";
  bool FAdvancedDown = false;
  int FHeight = kFoldedHeight;
};

// Which encoder the libraries really use for an encoder name: the name, a
// successor, or "" when they have neither.
using TEncoderLookup = std::function<std::string(const std::string& Encoder)>;

// A line for the dialog when a chosen codec is coded by another encoder than
// the one named ("Audio: AAC is coded with aac; libfaac is not in this FFmpeg.")
// or by none at all; empty when every chosen encoder is there. "Auto" leaves
// the choice to the container and is not looked at.
std::string EncoderNote(const TOptionsDialogState& Dialog, const TEncoderLookup& Lookup);

// The dialog's note line: the encoder note, and what the entry says of its
// qualities where they all write the same file.
std::string DialogNote(const TOptionsDialogState& Dialog, const TEncoderLookup& Lookup);

// The volume label: "Volume: 0 - Normal" at 256, else the signed difference
// from 256 ("Volume: +16", "Volume: -56").
std::string VolumeLabel(int Position);

}  // namespace trevalo::model
