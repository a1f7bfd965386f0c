/*
 * Keeps the options dialog's controls as plain data and applies the rules that tie them together.
 * Pressing a format button loads its group's entries into the format combo and applies entry 0;
 * applying an entry refills the quality, size, rate and codec combos, sets what is enabled and
 * shown, picks the entry's sample rate and, while the MPEG button is down, locks size and rate to
 * the TV norm. StoreChoices writes item indexes and track positions to a file row, and
 * RestoreChoices replays them through the same calls. The note functions compare the chosen codecs
 * with the encoders a lookup reports.
 */
#include "ui/model/OptionsDialogState.h"

#include <algorithm>
#include <array>

namespace trevalo::model {
namespace {

std::vector<std::string> ToStrings(std::span<const std::string_view> Items) {
  return {Items.begin(), Items.end()};
}

std::vector<TCodecItem> CodecItems(const std::vector<profiles::TCodecChoice>& Codecs) {
  std::vector<TCodecItem> items;
  items.reserve(Codecs.size());
  for (const profiles::TCodecChoice& codec : Codecs) items.push_back(CodecItem(codec));
  return items;
}

TItemList<std::string> RadioGroup(std::span<const std::string_view> Items) {
  TItemList<std::string> group;
  group.Items = ToStrings(Items);
  // Radio groups start with item 0 selected, unlike a refilled combo, which has no selection.
  group.ItemIndex = 0;
  return group;
}

TTrackedValue TrackedValue(int Max, int Position) {
  TTrackedValue value;
  // The bar and its edit start disabled; the matching check box enables them through
  // EnableTracked.
  value.Bar = {0, Max, Position, false};
  value.EditText = std::to_string(Position);
  value.EditEnabled = false;
  return value;
}

std::string KbpsLabel(int Position) { return std::to_string(Position) + " kbps"; }

// Moves a track bar the way the control does (within its range) and mirrors
// the position into the hidden edit.
void MoveTrackBar(TTrackedValue& Value, int Position) {
  // A position outside the range is clamped, so 6000 on the video bit rate bar (0 to 5000) becomes
  // 5000 and the edit reads "5000".
  Value.Bar.Position = std::clamp(Position, Value.Bar.Min, Value.Bar.Max);
  Value.EditText = std::to_string(Value.Bar.Position);
}

void EnableTracked(TTrackedValue& Value, bool Enabled) {
  Value.Bar.Enabled = Enabled;
  Value.EditEnabled = Enabled;
}

}  // namespace

std::string VolumeLabel(int Position) {
  // 512, the bar's top, gives "Volume: +256" and 0 gives "Volume: -256"; the minus sign comes from
  // to_string.
  if (Position == TOptionsDialogState::kNormalVolume) return "Volume: 0 - Normal";
  const int difference = Position - TOptionsDialogState::kNormalVolume;
  return std::string("Volume: ") + (difference > 0 ? "+" : "") + std::to_string(difference);
}

TOptionsDialogState::TOptionsDialogState()
    : AspectRatio(RadioGroup(AspectRatioItems())),
      TvType(RadioGroup(TvTypeItems())),
      SampleRate(RadioGroup(SampleRateItems())),
      Channels(RadioGroup(ChannelItems())),
      Volume(TrackedValue(512, kNormalVolume)),
      VideoBitRate(TrackedValue(5000, 200)),
      AudioBitRate(TrackedValue(224, 64)) {
  // Hidden until an entry with TvTypeVisible is applied.
  TvType.Visible = false;
  Volume.Label = VolumeLabel(Volume.Bar.Position);
  VideoBitRate.Label = KbpsLabel(VideoBitRate.Bar.Position);
  AudioBitRate.Label = KbpsLabel(AudioBitRate.Bar.Position);
  // The AVI button is down when the dialog is created; loading its group is
  // not a button press, so the remembered name stays the initial "bAvi".
  LoadGroup(TFormatGroup::Avi);
}

void TOptionsDialogState::PressFormatButton(TFormatGroup Group) {
  // Only a press stores the name; StoreChoices writes it and RestoreChoices presses it again.
  FFormatButtonName = std::string(FormatButton(Group).Name);
  LoadGroup(Group);
}

bool TOptionsDialogState::PressFormatButton(std::string_view Name) {
  const auto group = FindFormatButton(Name);
  // An unknown name leaves the group and every selection as they are.
  if (!group) return false;
  PressFormatButton(*group);
  return true;
}

void TOptionsDialogState::LoadGroup(TFormatGroup Group) {
  FGroup = Group;
  Quality.Refill({});
  FrameSize.Refill({});
  FrameRate.Refill({});
  VideoCodec.Refill({});
  AudioCodec.Refill({});

  const std::vector<TTip>& entries = FormatGroupEntries(Group);
  std::vector<const TTip*> tips;
  tips.reserve(entries.size());
  for (const TTip& tip : entries) tips.push_back(&tip);
  Formats.Refill(std::move(tips));
  // Entry 0 is applied; the group must hold at least one entry, as front() below reads it.
  Formats.Select(0);

  Quality.Refill(entries.front().Qualities);
  Quality.Select(0);
  ApplySelectedEntry();
}

void TOptionsDialogState::SelectFormat(int Index) {
  // An index outside the combo returns before any combo is refilled, so the user's current choices
  // stay.
  if (!Formats.Select(Index)) return;
  ApplySelectedEntry();
}

const TTip* TOptionsDialogState::SelectedEntry() const {
  const TTip* const* tip = Formats.Selected();
  return tip ? *tip : nullptr;
}

void TOptionsDialogState::ApplySelectedEntry() {
  const TTip* tip = SelectedEntry();
  if (!tip) return;
  Quality.Refill(tip->Qualities);
  FrameSize.Refill(tip->FrameSizes);
  FrameSize.Select(0);
  FrameRate.Refill(tip->FrameRates);
  FrameRate.Select(0);
  VideoCodec.Refill(CodecItems(tip->VideoCodecs));
  VideoCodec.Select(0);
  AudioCodec.Refill(CodecItems(tip->AudioCodecs));
  AudioCodec.Select(0);

  VideoCodec.Enabled = tip->VideoCodecEnabled;
  AudioCodec.Enabled = tip->AudioCodecEnabled;
  FrameRate.Enabled = tip->FrameRateEnabled;
  FrameSize.Enabled = tip->FrameSizeEnabled;
  AspectRatio.Visible = tip->AspectVisible;
  TvType.Visible = tip->TvTypeVisible;
  AviContainerVisible = TakesAviContainer(*tip);

  // Each entry starts from its own sample rate: its preset, or "Auto". A rate
  // forced by an earlier entry (8000 Hz of 3GP) must not reach the next one.
  SampleRate.Select(SampleRateItemOf(tip->SampleRatePresetHz));
  SampleRate.Enabled = tip->SampleRateEnabled;

  // Quality goes to item 0 only at this point, so the TV rule just after can replace it with the
  // norm's quality.
  Quality.Select(0);
  // Runs last so that its disabling of size and rate overrides the entry's FrameSizeEnabled and
  // FrameRateEnabled set above.
  if (MpegButtonDown()) ApplyTvTypeRule();
}

void TOptionsDialogState::ClickTvType(int Index) {
  // A hidden group or an index outside it leaves the norm and the locked combos unchanged.
  if (!TvType.Visible || !TvType.Select(Index)) return;
  ApplyTvTypeRule();
}

void TOptionsDialogState::ApplyTvTypeRule() {
  // The disc entries take size, rate and quality from the norm and keep the
  // size and rate combos locked to it.
  const TTip* tip = SelectedEntry();
  const int norm = TvType.ItemIndex;
  // Entries without norm presets, and a norm with no preset (such as -1 when nothing is selected),
  // are left as they are.
  if (!tip || !tip->NormPresets || norm < 0 || norm >= static_cast<int>(tip->NormPresets->size())) return;
  const profiles::TNormPreset& preset = (*tip->NormPresets)[static_cast<size_t>(norm)];
  // Each Select ignores an item index outside its combo, so a preset moves only the combos that
  // have that item.
  FrameSize.Select(preset.FrameSizeItem);
  FrameRate.Select(preset.FrameRateItem);
  Quality.Select(preset.QualityItem);
  FrameSize.Enabled = false;
  FrameRate.Enabled = false;
}

void TOptionsDialogState::SetVolumePosition(int Position) {
  MoveTrackBar(Volume, Position);
  ApplyVolumeLabel();
}

void TOptionsDialogState::ApplyVolumeLabel() { Volume.Label = VolumeLabel(Volume.Bar.Position); }

void TOptionsDialogState::SetVideoBitRatePosition(int Position) {
  MoveTrackBar(VideoBitRate, Position);
  VideoBitRate.Label = KbpsLabel(VideoBitRate.Bar.Position);
}

void TOptionsDialogState::SetAudioBitRatePosition(int Position) {
  MoveTrackBar(AudioBitRate, Position);
  AudioBitRate.Label = KbpsLabel(AudioBitRate.Bar.Position);
}

void TOptionsDialogState::SetAdjustVolume(bool Checked) {
  AdjustVolume = Checked;
  EnableTracked(Volume, Checked);
}

void TOptionsDialogState::SetVideoBitRateChecked(bool Checked) {
  VideoBitRateChecked = Checked;
  EnableTracked(VideoBitRate, Checked);
}

void TOptionsDialogState::SetAudioBitRateChecked(bool Checked) {
  AudioBitRateChecked = Checked;
  EnableTracked(AudioBitRate, Checked);
}

void TOptionsDialogState::SetAdvanced(bool Down) {
  FAdvancedDown = Down;
  FHeight = Down ? kAdvancedHeight : kFoldedHeight;
}

// Folds the height without releasing the button, so AdvancedDown can stay true while the height is
// folded.
void TOptionsDialogState::Shown() { FHeight = kFoldedHeight; }

void TOptionsDialogState::Closed() { SetAdvanced(false); }

std::string TOptionsDialogState::FrameSizeText() const {
  const std::string* item = FrameSize.Selected();
  return item ? *item : std::string();
}

std::string TOptionsDialogState::FrameRateText() const {
  const std::string* item = FrameRate.Selected();
  return item ? *item : std::string();
}

std::string TOptionsDialogState::QualityText() const {
  const TQuality* item = Quality.Selected();
  return item ? item->Label : std::string();
}

std::string TOptionsDialogState::VideoCodecText() const {
  const TCodecItem* item = VideoCodec.Selected();
  return item ? item->Text : std::string();
}

std::string TOptionsDialogState::AudioCodecText() const {
  const TCodecItem* item = AudioCodec.Selected();
  return item ? item->Text : std::string();
}

void TOptionsDialogState::StoreChoices(TOutFileData& Data) const {
  // Combos are stored by item index, which names the same item only while the group's entry lists
  // keep their order.
  Data.FormatIndex = Formats.ItemIndex;
  Data.QualityIndex = Quality.ItemIndex;
  Data.FrameSizeIndex = FrameSize.ItemIndex;
  Data.FrameRateIndex = FrameRate.ItemIndex;
  Data.VideoCodecIndex = VideoCodec.ItemIndex;
  Data.AudioCodecIndex = AudioCodec.ItemIndex;
  Data.AspectIndex = AspectRatio.ItemIndex;
  Data.TvTypeIndex = TvType.ItemIndex;
  // An unchecked bar is stored as kNotChecked, so its position is dropped and the check box comes
  // back unchecked.
  Data.Volume = AdjustVolume ? Volume.Bar.Position : kNotChecked;
  Data.SampleRateIndex = SampleRate.ItemIndex;
  Data.ChannelsIndex = Channels.ItemIndex;
  Data.AudioKbps = AudioBitRateChecked ? AudioBitRate.Bar.Position : kNotChecked;
  Data.VideoKbps = VideoBitRateChecked ? VideoBitRate.Bar.Position : kNotChecked;
  Data.UseAviContainer = UseAviContainer;
  Data.EngineOptions = EngineOptions;
  Data.FormatButton = FFormatButtonName;
}

void TOptionsDialogState::RestoreChoices(const TOutFileData& Data) {
  // Pressing the button reloads the group and SelectFormat applies the entry, which refills every
  // combo; only after both can the stored indexes be selected.
  PressFormatButton(Data.FormatButton);
  SelectFormat(Data.FormatIndex);
  Quality.Select(Data.QualityIndex);
  FrameRate.Select(Data.FrameRateIndex);
  FrameSize.Select(Data.FrameSizeIndex);
  VideoCodec.Select(Data.VideoCodecIndex);
  AudioCodec.Select(Data.AudioCodecIndex);
  AspectRatio.Select(Data.AspectIndex);
  // The norm is put back as a plain selection: running the TV type rule
  // here would overwrite the quality, size and rate just restored.
  TvType.Select(Data.TvTypeIndex);
  UseAviContainer = Data.UseAviContainer;
  EngineOptions = Data.EngineOptions;
  // A value of kNotChecked leaves its bar and edit as they are.
  if (Data.Volume != kNotChecked) SetVolumePosition(Data.Volume);
  if (Data.VideoKbps != kNotChecked) SetVideoBitRatePosition(Data.VideoKbps);
  if (Data.AudioKbps != kNotChecked) SetAudioBitRatePosition(Data.AudioKbps);
  SetAdjustVolume(Data.Volume != kNotChecked);
  SetVideoBitRateChecked(Data.VideoKbps != kNotChecked);
  SetAudioBitRateChecked(Data.AudioKbps != kNotChecked);
  // Restored after SelectFormat has applied the entry's preset rate, so the stored index replaces
  // it.
  SampleRate.Select(Data.SampleRateIndex);
  Channels.Select(Data.ChannelsIndex);
}

}  // namespace trevalo::model

namespace trevalo::model {

std::string EncoderNote(const TOptionsDialogState& Dialog, const TEncoderLookup& Lookup) {
  // Without a lookup there is nothing to compare against, so there is no note.
  if (!Lookup) return {};
  std::string note;
  const auto look = [&](const char* Kind, const TCodecItem* Item) {
    if (!Item || Item->Codec.Name.empty() || Item->Codec.Name == "Auto") return;
    const std::string& name = Item->Codec.Name;
    const std::string used = Lookup(name);
    // An encoder found under its own name needs no note.
    if (used == name) return;
    if (!note.empty()) note += " ";
    note += std::string(Kind) + ": " + Item->Text;
    // With a lookup giving "" for a video item "X" carrying "x", this adds "Video: X cannot be
    // coded; x is not in this FFmpeg."
    note += used.empty() ? " cannot be coded; " + name + " is not in this FFmpeg."
                         : " is coded with " + used + "; " + name + " is not in this FFmpeg.";
  };
  look("Video", Dialog.VideoCodec.Selected());
  look("Audio", Dialog.AudioCodec.Selected());
  return note;
}

std::string DialogNote(const TOptionsDialogState& Dialog, const TEncoderLookup& Lookup) {
  std::string note = EncoderNote(Dialog, Lookup);
  const TTip* entry = Dialog.SelectedEntry();
  // The quality note follows the encoder note after a space, or stands alone when there is no
  // encoder note.
  if (entry && !entry->QualityNote.empty()) note += (note.empty() ? "" : " ") + entry->QualityNote;
  return note;
}

}  // namespace trevalo::model
