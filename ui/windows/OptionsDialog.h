// The output options dialog: shows the dialog state and forwards every user
// action to it, and the preview pane over the media probe.
#pragma once

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "probe/AVProbe.h"
#include "ui/model/FileListModel.h"
#include "ui/model/OptionTranslation.h"
#include "ui/model/OptionsDialogState.h"
#include "ui/model/PreviewModel.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace trevalo::windows {

class TPreviewProbeAdapter;

// A deep copy of the engine's BGR24 picture (rows padded to 4 bytes).
QImage BitmapToImage(const TBitmap& Bitmap);

class TOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsDialog(QWidget* Parent = nullptr);
  ~TOptionsDialog() override;

  model::TOptionsDialogState& State() { return FState; }
  const model::TOptionsDialogState& State() const { return FState; }
  const model::TPreviewModel& Preview() const { return FPreview; }

  // Before showing for one or several files: the preview works on the probe,
  // opened on the first of them, which stays open until the dialog has been
  // hidden; the title names the files.
  void PrepareForFile(TAVProbe& Probe, const QStringList& Files = {});
  // Puts the controls back as a row's record had them.
  void RestoreChoices(const model::TOutFileData& Data);

  // Tells which encoder the libraries really use for a codec name, so that
  // the dialog can say when a chosen codec is coded by another encoder.
  void SetEncoderLookup(model::TEncoderLookup Lookup);

  // Shows the state in the controls (after the state was changed from outside).
  void ShowState();

  // Shows why OK was refused (a format that needs a stream the file lacks);
  // a message box unless replaced.
  void SetRefusalHook(std::function<void(const model::TMessageBox&)> Show) { FShowRefusal = std::move(Show); }

  // Widgets, for the tests that drive the dialog as a user would.
  QComboBox* FormatCombo() const { return FFormats; }
  QComboBox* QualityCombo() const { return FQuality; }
  QComboBox* FrameSizeCombo() const { return FFrameSize; }
  QComboBox* FrameRateCombo() const { return FFrameRate; }
  QComboBox* VideoCodecCombo() const { return FVideoCodec; }
  QComboBox* AudioCodecCombo() const { return FAudioCodec; }
  QPushButton* AdvancedButton() const { return FAdvancedButton; }
  QAbstractButton* FormatButton(model::TFormatGroup Group) const;
  QGroupBox* TvTypeGroup() const { return FTvTypeBox; }
  QGroupBox* AspectGroup() const { return FAspectBox; }
  QGroupBox* AviContainerGroup() const { return FAviContainerBox; }
  QCheckBox* VideoBitRateCheck() const { return FVideoBitRate.Check; }
  QSlider* VideoBitRateSlider() const { return FVideoBitRate.Slider; }
  QSlider* PreviewSlider() const { return FPreviewSlider; }
  QLabel* PreviewPicture() const { return FPicture; }
  QLabel* PositionLabel() const { return FPosition; }
  QPlainTextEdit* EngineOptionsEdit() const { return FEngineOptions; }
  QLabel* EncoderNoteLabel() const { return FEncoderNote; }

 public:
  void setVisible(bool Visible) override;

 protected:
  void hideEvent(QHideEvent* Event) override;
  void done(int Result) override;

 private:
  struct TTracked {
    QCheckBox* Check = nullptr;
    QSlider* Slider = nullptr;
    QLabel* Label = nullptr;
  };
  struct TRadioGroup {
    QGroupBox* Box = nullptr;
    QButtonGroup* Buttons = nullptr;
  };

  QWidget* BuildPreviewPane();
  QWidget* BuildFormatBar();
  QWidget* BuildChoices();
  QWidget* BuildAdvanced();
  TRadioGroup MakeRadioGroup(const QString& Title, std::span<const std::string_view> Items, int Columns);
  TTracked MakeTracked(const QString& Caption, QWidget* Parent);
  void ConnectControls();

  void ShowCombos();
  void ShowRadioGroups();
  void ShowTracked(const TTracked& Widgets, const model::TTrackedValue& Value, bool Checked);
  void ShowPreview();
  void ShowFilesInTitle(const QStringList& Files);
  void KeepOnScreen();
  // The size the shown controls need, no more.
  void FitToContent();
  void ShowEncoderNote();
  void CentreOverOwner();
  void ShowPicture();

  model::TOptionsDialogState FState;
  model::TPreviewModel FPreview;
  // The one file the dialog is for; OK refuses a format that cannot take it.
  std::optional<model::TProbedSource> FSource;
  std::function<void(const model::TMessageBox&)> FShowRefusal;
  std::unique_ptr<TPreviewProbeAdapter> FProbe;

  std::vector<QToolButton*> FFormatButtons;
  QButtonGroup* FFormatGroup = nullptr;
  QComboBox* FFormats = nullptr;
  QComboBox* FQuality = nullptr;
  QComboBox* FFrameSize = nullptr;
  QComboBox* FFrameRate = nullptr;
  QComboBox* FVideoCodec = nullptr;
  QComboBox* FAudioCodec = nullptr;
  QGroupBox* FAspectBox = nullptr;
  QButtonGroup* FAspect = nullptr;
  QGroupBox* FTvTypeBox = nullptr;
  QButtonGroup* FTvType = nullptr;
  QGroupBox* FSampleRateBox = nullptr;
  QButtonGroup* FSampleRate = nullptr;
  QButtonGroup* FChannels = nullptr;
  TTracked FVolume;
  TTracked FVideoBitRate;
  TTracked FAudioBitRate;
  QCheckBox* FAviContainer = nullptr;
  QGroupBox* FAviContainerBox = nullptr;
  QPlainTextEdit* FEngineOptions = nullptr;
  QLabel* FEncoderNote = nullptr;
  model::TEncoderLookup FEncoderLookup;
  QPushButton* FAdvancedButton = nullptr;
  QWidget* FAdvanced = nullptr;

  QLabel* FPicture = nullptr;
  QLabel* FPosition = nullptr;
  QSlider* FPreviewSlider = nullptr;
};

}  // namespace trevalo::windows
