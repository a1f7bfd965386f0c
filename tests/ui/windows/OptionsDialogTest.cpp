// The options dialog's widgets over the dialog state, and its preview pane.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "ui/windows/WindowsTestSupport.h"
#include "base/Text.h"
#include "ui/model/DisplayText.h"
#include "ui/model/FormatCatalogue.h"

namespace trevalo::windows::testing {
namespace {

QStringList Items(const QComboBox* Combo) {
  QStringList items;
  for (int i = 0; i < Combo->count(); ++i) items << Combo->itemText(i);
  return items;
}

// Walks every format button in catalogue order, then an MPEG entry's TV-type choice, then a plain
// quality pick. Each step checks both the widgets and the dialog state they feed.
TEST(OptionsDialogTest, FormatButtonsAndEntriesFillTheControls) {
  TOptionsDialog dialog;
  // Every group's entries reach the format combo when its button is clicked.
  for (const model::TFormatButtonInfo& info : model::FormatButtons()) {
    // The button is looked up again for each check, so the dialog must keep handing back the same
    // button for a group.
    dialog.FormatButton(info.Group)->click();
    EXPECT_TRUE(dialog.FormatButton(info.Group)->isChecked());
    EXPECT_EQ(dialog.State().Group(), info.Group);
    QStringList expected;
    for (const model::TTip& tip : model::FormatGroupEntries(info.Group))
      expected << QString::fromStdString(tip.Description);
    // The combo holds each entry's Description in the catalogue's own order. Streaming the group
    // name means a failure says which group went wrong.
    EXPECT_EQ(Items(dialog.FormatCombo()), expected) << info.Name;
    // Every group switch starts again on the group's first entry, even after an earlier group left
    // another index selected.
    EXPECT_EQ(dialog.FormatCombo()->currentIndex(), 0);
  }

  // An MPEG disc entry with NTSC picks the entry's NTSC size and rate and the best quality.
  dialog.FormatButton(model::TFormatGroup::Mpeg)->click();
  // Index 4 is the MPEG disc entry named in the comment above. The assertion below compares
  // addresses, so the state must point at the catalogue's element and not at a copy of it.
  dialog.FormatCombo()->setCurrentIndex(4);
  const model::TTip& entry = model::FormatGroupEntries(model::TFormatGroup::Mpeg)[4];
  ASSERT_EQ(dialog.State().SelectedEntry(), &entry);
  // The dialog is never shown here, so isVisible would be false for every child; isVisibleTo only
  // checks the child's own visibility relative to the dialog.
  EXPECT_EQ(dialog.TvTypeGroup()->isVisibleTo(&dialog), entry.TvTypeVisible);
  QStringList sizes;
  for (const std::string& size : entry.FrameSizes) sizes << QString::fromStdString(size);
  EXPECT_EQ(Items(dialog.FrameSizeCombo()), sizes);
  QStringList codecs;
  for (const profiles::TCodecChoice& codec : entry.VideoCodecs)
    codecs << QString::fromStdString(codec.Label);
  EXPECT_EQ(Items(dialog.VideoCodecCombo()), codecs);
  // Each item shows the codec's Label as its text and carries the codec's Name as its data.
  EXPECT_EQ(dialog.VideoCodecCombo()->itemData(0).toString(),
            QString::fromStdString(entry.VideoCodecs[0].Name));
  EXPECT_EQ(dialog.VideoCodecCombo()->isEnabled(), entry.VideoCodecEnabled);
  // This relies on the group's buttons being created in order, with NTSC second at index 1.
  auto* ntsc = dialog.TvTypeGroup()->findChildren<QAbstractButton*>().at(1);
  ntsc->click();
  EXPECT_EQ(dialog.State().TvType.ItemIndex, 1);
  // Choosing NTSC moves frame size and frame rate to index 1 and quality to index 4, the best
  // quality for this entry.
  EXPECT_EQ(dialog.FrameSizeCombo()->currentIndex(), 1);
  EXPECT_EQ(dialog.FrameRateCombo()->currentIndex(), 1);
  EXPECT_EQ(dialog.QualityCombo()->currentIndex(), 4);

  // Plain selections go into the state.
  dialog.QualityCombo()->setCurrentIndex(2);
  EXPECT_EQ(dialog.State().Quality.ItemIndex, 2);
}

// For each group, the drop-down list must be at least as wide as its widest item text, so no entry
// is cut off.
TEST(OptionsDialogTest, DropDownShowsTheLongestEntryWhole) {
  TOptionsDialog dialog;
  for (const model::TFormatButtonInfo& info : model::FormatButtons()) {
    dialog.FormatButton(info.Group)->click();
    const QComboBox* combo = dialog.FormatCombo();
    int widest = 0;
    // The text is measured with the popup view's font metrics, because the view is what draws the
    // items.
    for (const QString& text : Items(combo)) widest = std::max(widest, combo->view()->fontMetrics().horizontalAdvance(text));
    EXPECT_GE(combo->view()->minimumWidth(), widest) << info.Name;
  }
}

TEST(OptionsDialogTest, AdvancedFitsA1366x768ScreenAndFoldsBack) {
  TOptionsDialog dialog;
  // The dialog is shown and events are processed so that layout has run and height() gives the
  // real height.
  dialog.show();
  QApplication::processEvents();
  const int folded = dialog.height();
  dialog.AdvancedButton()->click();
  QApplication::processEvents();
  EXPECT_GT(dialog.height(), folded);
  // What a 1366x768 desktop leaves for a window, a panel and a title bar taken off.
  EXPECT_LE(dialog.frameGeometry().height(), 768 - 60);
  EXPECT_LE(dialog.frameGeometry().width(), 1366);
  dialog.AdvancedButton()->click();
  QApplication::processEvents();
  // Folding must give back exactly the first height, not just a smaller one.
  EXPECT_EQ(dialog.height(), folded);
}

// The slider stays disabled until its check box is ticked. Its value is copied into both the bar
// position and the edit text, for example 1250 becomes Position 1250 and EditText "1250".
TEST(OptionsDialogTest, CheckBoxesAndTrackBarsFollowTheStateRules) {
  TOptionsDialog dialog;
  EXPECT_FALSE(dialog.VideoBitRateSlider()->isEnabled());
  dialog.VideoBitRateCheck()->click();
  EXPECT_TRUE(dialog.State().VideoBitRateChecked);
  EXPECT_TRUE(dialog.VideoBitRateSlider()->isEnabled());
  dialog.VideoBitRateSlider()->setValue(1250);
  EXPECT_EQ(dialog.State().VideoBitRate.Bar.Position, 1250);
  EXPECT_EQ(dialog.State().VideoBitRate.EditText, "1250");
  EXPECT_EQ(dialog.VideoBitRateSlider()->maximum(), 5000);
  dialog.VideoBitRateCheck()->click();
  EXPECT_FALSE(dialog.VideoBitRateSlider()->isEnabled());
}

TEST(OptionsDialogTest, RestoredChoicesShowInTheWidgets) {
  TOptionsDialog dialog;
  dialog.FormatButton(model::TFormatGroup::Mp4)->click();
  dialog.FormatCombo()->setCurrentIndex(1);
  dialog.QualityCombo()->setCurrentIndex(1);
  dialog.VideoBitRateCheck()->click();
  dialog.VideoBitRateSlider()->setValue(800);
  model::TOutFileData data;
  // The choices are stored from the state but restored through the dialog, so the restore also has
  // to refresh the widgets.
  dialog.State().StoreChoices(data);

  dialog.FormatButton(model::TFormatGroup::Mp3)->click();
  // This click unticks the check box, so the restore has both a group and a check state to undo.
  dialog.VideoBitRateCheck()->click();
  dialog.RestoreChoices(data);
  EXPECT_TRUE(dialog.FormatButton(model::TFormatGroup::Mp4)->isChecked());
  EXPECT_FALSE(dialog.FormatButton(model::TFormatGroup::Mp3)->isChecked());
  EXPECT_EQ(dialog.FormatCombo()->currentIndex(), 1);
  EXPECT_EQ(dialog.QualityCombo()->currentIndex(), 1);
  EXPECT_TRUE(dialog.VideoBitRateCheck()->isChecked());
  EXPECT_TRUE(dialog.VideoBitRateSlider()->isEnabled());
  EXPECT_EQ(dialog.VideoBitRateSlider()->value(), 800);
}

TEST(OptionsDialogTest, PreviewShowsFramesOfTheProbedFile) {
  TFFmpegEngine engine;
  // LoadLibraries is given an empty path here.
  ASSERT_TRUE(engine.LoadLibraries(""));
  TAVProbe& probe = engine.Probe();
  ASSERT_NO_THROW(probe.LoadFile(test::Fixture("sorenson_mp3.flv")));
  TOptionsDialog dialog;
  dialog.PrepareForFile(probe);
  // Two seconds at 25 frames a second.
  EXPECT_TRUE(dialog.PreviewSlider()->isEnabled());
  const int steps = dialog.PreviewSlider()->maximum();
  // A tolerance of 1 accepts 49 to 51 steps.
  EXPECT_NEAR(steps, 50, 1);
  EXPECT_TRUE(dialog.Preview().PictureShowsFrame);
  const QImage first = dialog.PreviewPicture()->pixmap().toImage();
  // 228 by 159 is the size the preview picture is expected to have.
  EXPECT_EQ(first.size(), QSize(228, 159));
  EXPECT_EQ(dialog.PositionLabel()->text(), "00:00:00.000 sec");

  // A jump shows the first frame at or after its time; one step right shows the next frame.
  dialog.PreviewSlider()->setValue(steps / 2);
  // The multiplication is done before the division. With steps = 50, (steps / 2) / steps alone
  // would be 0 in integer arithmetic, whereas Duration * 25 / 50 gives half the duration.
  const int64_t target = dialog.Preview().PreviewDuration * (steps / 2) / steps;
  const int64_t shown = dialog.Preview().PreviewTime;
  // The shown frame may start up to 1000 time units before the target.
  EXPECT_GE(shown, target - 1000);
  EXPECT_EQ(dialog.PositionLabel()->text(), QString::fromStdString(FormatTimestamp(shown) + " sec"));
  EXPECT_EQ(dialog.PreviewSlider()->value(), steps / 2);
  dialog.PreviewSlider()->setValue(steps / 2 + 1);
  // One step to the right moves exactly one frame: 40000 time units, one frame of this
  // 25-per-second fixture.
  EXPECT_EQ(dialog.Preview().PreviewTime, shown + 40000);
  // The test picture carries a running counter: another frame looks different.
  EXPECT_NE(dialog.PreviewPicture()->pixmap().toImage(), first);

  // The dialog is hidden before the probe it was prepared from is closed.
  dialog.hide();
  probe.Close();
}

TEST(OptionsDialogTest, AudioOnlyFileKeepsThePlainPicture) {
  TFFmpegEngine engine;
  ASSERT_TRUE(engine.LoadLibraries(""));
  TAVProbe& probe = engine.Probe();
  ASSERT_NO_THROW(probe.LoadFile(test::Fixture("audio_only.flv")));
  TOptionsDialog dialog;
  dialog.PrepareForFile(probe);
  EXPECT_FALSE(dialog.Preview().PictureShowsFrame);
  // With no video, the slider counts tenths of seconds, so 20 means two seconds.
  EXPECT_EQ(dialog.PreviewSlider()->maximum(), 20);  // tenths of seconds
  const QImage picture = dialog.PreviewPicture()->pixmap().toImage();
  // (227, 158) is the last pixel of a 228 by 159 picture. The plain picture has the same colour in
  // opposite corners.
  EXPECT_EQ(picture.pixelColor(0, 0), picture.pixelColor(227, 158));
  probe.Close();
}

TEST(OptionsDialogTest, OkRefusesAFormatThatNeedsAStreamTheFileLacks) {
  TFFmpegEngine engine;
  ASSERT_TRUE(engine.LoadLibraries(""));
  TAVProbe& probe = engine.Probe();
  const std::string file = test::Fixture("video_only.flv");
  ASSERT_NO_THROW(probe.LoadFile(file));
  TOptionsDialog dialog;
  std::vector<model::TMessageBox> refusals;
  // The hook records each refusal instead of showing a box, so the test never blocks.
  dialog.SetRefusalHook([&](const model::TMessageBox& Box) { refusals.push_back(Box); });
  // The file list is what lets the refusal text name video_only.flv.
  dialog.PrepareForFile(probe, {QString::fromStdString(file)});
  dialog.show();
  dialog.FormatButton(model::TFormatGroup::Mp3)->click();
  // A refused accept leaves the dialog open and records exactly one refusal.
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].Text, "video_only.flv has no sound; MP3 needs sound. Choose a format that takes it.");
  // Another format takes it.
  dialog.FormatButton(model::TFormatGroup::Avi)->click();
  // AVI takes a file with no sound. The dialog closes as Accepted and adds no refusal.
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(refusals.size(), 1u);
  probe.Close();
}

}  // namespace
}  // namespace trevalo::windows::testing

namespace trevalo::windows::testing {
namespace {

TEST(OptionsDialogTest, ExpertOptionsAndTheEncoderReallyUsed) {
  TOptionsDialog dialog;
  // Libraries that lack libfaac code AAC with aac.
  dialog.SetEncoderLookup([](const std::string& Name) { return Name == "libfaac" ? std::string("aac") : Name; });
  EXPECT_TRUE(dialog.EncoderNoteLabel()->isHidden());
  dialog.AudioCodecCombo()->setCurrentIndex(3);  // "AAC"
  EXPECT_FALSE(dialog.EncoderNoteLabel()->isHidden());
  EXPECT_EQ(dialog.EncoderNoteLabel()->text(), "Audio: AAC is coded with aac; libfaac is not in this FFmpeg.");
  dialog.AudioCodecCombo()->setCurrentIndex(1);  // "MP3"
  // MP3's encoder comes back unchanged, so the note is hidden again.
  EXPECT_TRUE(dialog.EncoderNoteLabel()->isHidden());

  // Typed options are the state's, and a row's options come back into the edit.
  dialog.EngineOptionsEdit()->setPlainText("g=50\nqmax=10");
  EXPECT_EQ(dialog.State().EngineOptions, "g=50\nqmax=10");
  model::TOutFileData data;
  dialog.State().StoreChoices(data);
  // The edit is cleared first, so only the restore can put the text back.
  dialog.EngineOptionsEdit()->clear();
  dialog.RestoreChoices(data);
  EXPECT_EQ(dialog.EngineOptionsEdit()->toPlainText(), "g=50\nqmax=10");
}

}  // namespace
}  // namespace trevalo::windows::testing
