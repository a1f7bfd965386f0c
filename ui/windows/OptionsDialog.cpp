/*
 * Builds the output options dialog and keeps it in step with a state model. Each control's signal
 * calls a method on FState, and most then call ShowState, which writes the whole state back into
 * the controls. Those writes run under signal blockers, so redrawing never feeds back into the
 * state. The preview pane draws from FPreview, which works through a probe adapter created in
 * PrepareForFile and dropped when the dialog hides. Before each showing the dialog tells the
 * state, fits its size, centres over its owner and keeps on screen; OK is checked against the one
 * probed source and can be refused, leaving the dialog open.
 */
#include "ui/windows/OptionsDialog.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "probe/StreamFacts.h"
#include "profiles/ProfileTranslation.h"
#include "ui/model/DisplayText.h"
#include "ui/windows/ProbeAdapter.h"

namespace trevalo::windows {
namespace {

// Uses the view's explicit length, so the text needs no terminating null and may hold embedded
// ones.
QString Text(std::string_view Value) {
  return QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size()));
}

// Refills a combo with the list's items when they differ, and selects its item.
template <class TItem, class TTextOf>
void ShowItemList(QComboBox* Combo, const model::TItemList<TItem>& List, TTextOf TextOf) {
  // clear, addItem and setCurrentIndex would otherwise emit currentIndexChanged, which
  // ConnectControls routes back into the state in the middle of a redraw.
  const QSignalBlocker blocker(Combo);
  QStringList texts;
  for (const TItem& item : List.Items) texts << TextOf(item);
  QStringList shown;
  for (int i = 0; i < Combo->count(); ++i) shown << Combo->itemText(i);
  // Refilling only on a real change keeps the popup as it is when a redraw brings the same list,
  // for example ["A", "B"] shown and ["A", "B"] wanted, where only the current index is set.
  if (texts != shown) {
    Combo->clear();
    // The item data is the item's position; ShowCombos later replaces it with codec names for the
    // two codec combos.
    for (int i = 0; i < texts.size(); ++i) Combo->addItem(texts[i], i);
    // The list that drops down shows its longest text whole, however narrow the combo.
    QAbstractItemView* view = Combo->view();
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, view->fontMetrics().horizontalAdvance(text));
    constexpr int kItemMargins = 24;  // the item's own padding and frame
    view->setMinimumWidth(widest + kItemMargins + view->verticalScrollBar()->sizeHint().width());
  }
  // An ItemIndex of -1 leaves the combo with no current item.
  Combo->setCurrentIndex(List.ItemIndex);
  Combo->setEnabled(List.Enabled);
  Combo->setVisible(List.Visible);
}

// Button ids are the items' positions, as MakeRadioGroup assigns them, so the button whose id
// equals ItemIndex is the chosen one.
void ShowRadio(QButtonGroup* Group, const model::TItemList<std::string>& List) {
  for (QAbstractButton* button : Group->buttons()) {
    const QSignalBlocker blocker(button);
    button->setChecked(Group->id(button) == List.ItemIndex);
  }
  // Exclusive groups cannot show "nothing selected" otherwise.
  if (List.ItemIndex < 0) {
    // While exclusive, the group will not let its checked button be unchecked, so exclusivity is
    // lifted for the clearing and restored afterwards.
    Group->setExclusive(false);
    for (QAbstractButton* button : Group->buttons()) button->setChecked(false);
    Group->setExclusive(true);
  }
}

QLabel* Caption(const QString& Text, QWidget* Parent) { return new QLabel(Text, Parent); }

// The width a combo needs to show the longest of Texts whole.
int ComboWidthFor(const QComboBox* Combo, const QStringList& Texts) {
  int widest = 0;
  for (const QString& text : Texts) widest = std::max(widest, Combo->fontMetrics().horizontalAdvance(text));
  QStyleOptionComboBox option;
  option.initFrom(Combo);
  const QSize content(widest, Combo->fontMetrics().height());
  constexpr int kSlack = 8;  // the frame's rounding in some styles
  return Combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, Combo).width() + kSlack;
}

// Every entry description and every quality label of the catalogue.
std::pair<QStringList, QStringList> CatalogueTexts() {
  QStringList descriptions;
  QStringList qualities;
  for (const model::TFormatButtonInfo& button : model::FormatButtons())
    for (const model::TTip& entry : model::FormatGroupEntries(button.Group)) {
      descriptions << QString::fromStdString(entry.Description);
      for (const model::TQuality& quality : entry.Qualities) qualities << QString::fromStdString(quality.Label);
    }
  return {descriptions, qualities};
}

}  // namespace

QImage BitmapToImage(const TBitmap& Bitmap) {
  // An empty bitmap yields a null image, which callers treat as no picture.
  if (Bitmap.Empty()) return {};
  // The image only borrows the pixels; the copy lets the bitmap change afterwards.
  return QImage(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), Bitmap.Stride(), QImage::Format_BGR888).copy();
}

// Every widget must exist before ConnectControls wires it, and the models are filled into the
// controls only after the wiring is done. The dialog is not yet visible here, so ShowState does
// not fit its size.
TOptionsDialog::TOptionsDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Output Options");
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(BuildPreviewPane(), 0, Qt::AlignTop);
  auto* right = new QVBoxLayout;
  right->addWidget(BuildFormatBar());
  right->addWidget(BuildChoices());
  FAdvanced = BuildAdvanced();
  right->addWidget(FAdvanced);
  auto* buttons = new QHBoxLayout;
  FAdvancedButton = new QPushButton("&Advanced...", this);
  FAdvancedButton->setCheckable(true);
  FAdvancedButton->setAutoDefault(false);  // Return stays with OK
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  ok->setDefault(true);
  buttons->addWidget(FAdvancedButton);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  right->addLayout(buttons);
  right->addStretch();
  // Stretch factor 1 gives any extra width to the right column, while the preview pane keeps its
  // fixed picture size.
  layout->addLayout(right, 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  ConnectControls();
  FPreview.Reset();
  ShowState();
  ShowPreview();
}

TOptionsDialog::~TOptionsDialog() = default;

// The picture label is fixed to the model's picture size, so the pixmaps ShowPicture makes fill it
// exactly.
QWidget* TOptionsDialog::BuildPreviewPane() {
  auto* box = new QGroupBox(" Preview ", this);
  auto* layout = new QVBoxLayout(box);
  auto* panel = new QWidget(box);
  panel->setAutoFillBackground(true);
  QPalette black = panel->palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, Qt::white);
  panel->setPalette(black);
  auto* panelLayout = new QVBoxLayout(panel);
  FPicture = new QLabel(panel);
  FPicture->setFixedSize(model::TPreviewModel::kPictureWidth, model::TPreviewModel::kPictureHeight);
  FPicture->setToolTip("Click to view current picture in actual size");
  FPosition = new QLabel(panel);
  FPosition->setAlignment(Qt::AlignRight);
  panelLayout->addWidget(FPicture);
  panelLayout->addWidget(FPosition);
  layout->addWidget(panel);
  FPreviewSlider = new QSlider(Qt::Horizontal, box);
  FPreviewSlider->setTickPosition(QSlider::TicksAbove);
  layout->addWidget(FPreviewSlider);
  return box;
}

// Button ids are positions in FormatButtons(), and the idClicked handler and FormatButton cast
// them straight to TFormatGroup, so that list's order must follow the enum's values.
QWidget* TOptionsDialog::BuildFormatBar() {
  auto* bar = new QWidget(this);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  FFormatGroup = new QButtonGroup(this);
  FFormatGroup->setExclusive(true);
  int id = 0;
  for (const model::TFormatButtonInfo& info : model::FormatButtons()) {
    auto* button = new QToolButton(bar);
    button->setText(Text(info.Caption).trimmed());
    button->setObjectName(Text(info.Name));
    button->setCheckable(true);
    FFormatGroup->addButton(button, id++);
    // Held at the same index as its id; ShowState checks the button whose index is the state's
    // group.
    FFormatButtons.push_back(button);
    layout->addWidget(button);
  }
  layout->addStretch();
  return bar;
}

QWidget* TOptionsDialog::BuildChoices() {
  auto* panel = new QWidget(this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  // Each combo sits under its caption in a vertical layout filling one grid cell.
  const auto combo = [&](const QString& Title, int Row, int Column) {
    auto* box = new QComboBox(panel);
    box->setMaxVisibleItems(12);
    auto* form = new QVBoxLayout;
    form->addWidget(Caption(Title, panel));
    form->addWidget(box);
    grid->addLayout(form, Row, Column);
    return box;
  };
  FFormats = combo("Output Format", 0, 0);
  FQuality = combo("Output Quality", 0, 1);
  // Wide enough for every entry of every group, so that no name is cut and
  // the dialog keeps its width from one group to the next.
  const auto [descriptions, qualities] = CatalogueTexts();
  FFormats->setMinimumWidth(ComboWidthFor(FFormats, descriptions));
  FQuality->setMinimumWidth(ComboWidthFor(FQuality, qualities));
  FFrameSize = combo("Video Size", 1, 0);
  FFrameRate = combo("Frame Rate", 1, 1);
  FVideoCodec = combo("Video Codec", 2, 0);
  FAudioCodec = combo("Audio Codec", 2, 1);
  // One column: aspect ratio and TV type list their choices one above the other.
  const TRadioGroup aspect = MakeRadioGroup("Aspect Ratio", model::AspectRatioItems(), 1);
  FAspectBox = aspect.Box;
  FAspect = aspect.Buttons;
  const TRadioGroup tvType = MakeRadioGroup("TV Type", model::TvTypeItems(), 1);
  FTvTypeBox = tvType.Box;
  FTvType = tvType.Buttons;
  grid->addWidget(FAspectBox, 3, 0);
  grid->addWidget(FTvTypeBox, 3, 1);
  // Which encoder really codes a chosen codec when the libraries lack it.
  FEncoderNote = new QLabel(panel);
  FEncoderNote->setWordWrap(true);
  FEncoderNote->setStyleSheet("color: #9a6000;");
  FEncoderNote->hide();
  grid->addWidget(FEncoderNote, 4, 0, 1, 2);
  return panel;
}

QWidget* TOptionsDialog::BuildAdvanced() {
  auto* box = new QGroupBox(" Advanced Options ", this);
  auto* grid = new QGridLayout(box);
  // Four columns lay the rates out row by row; with ids counted from 0, the sixth rate (id 5) goes
  // to row 1, column 1.
  const TRadioGroup sampleRate = MakeRadioGroup("Audio Sample Rate (Hz)", model::SampleRateItems(), 4);
  FSampleRateBox = sampleRate.Box;
  FSampleRate = sampleRate.Buttons;
  const TRadioGroup channels = MakeRadioGroup("Audio Channel", model::ChannelItems(), 1);
  FChannels = channels.Buttons;
  grid->addWidget(FSampleRateBox, 0, 0);
  grid->addWidget(channels.Box, 0, 1);

  auto* volume = new QGroupBox("Audio Volume", box);
  auto* volumeLayout = new QVBoxLayout(volume);
  FVolume = MakeTracked("Adjust Volume", volume);
  FVolume.Slider->setSingleStep(2);
  FVolume.Slider->setTickInterval(16);
  volumeLayout->addWidget(FVolume.Check);
  volumeLayout->addWidget(FVolume.Slider);
  volumeLayout->addWidget(FVolume.Label);
  grid->addWidget(volume, 1, 0);

  auto* bitRates = new QGroupBox("Bit Rate (kbps)", box);
  auto* rateLayout = new QGridLayout(bitRates);
  FVideoBitRate = MakeTracked("Video Bit Rate", bitRates);
  FVideoBitRate.Slider->setTickInterval(250);
  FAudioBitRate = MakeTracked("Audio Bit Rate", bitRates);
  FAudioBitRate.Slider->setTickInterval(12);
  int row = 0;
  // Each pair takes two grid rows: check box and value label on the first, the slider across both
  // columns below. Video uses rows 0 and 1, audio rows 2 and 3.
  for (const TTracked* tracked : {&FVideoBitRate, &FAudioBitRate}) {
    rateLayout->addWidget(tracked->Check, row, 0);
    rateLayout->addWidget(tracked->Label, row, 1, Qt::AlignRight);
    rateLayout->addWidget(tracked->Slider, row + 1, 0, 1, 2);
    row += 2;
  }
  grid->addWidget(bitRates, 1, 1);

  FAviContainerBox = new QGroupBox(" Use AVI Container", box);
  auto* containerLayout = new QVBoxLayout(FAviContainerBox);
  FAviContainer = new QCheckBox("Check this only if you have trouble with conversion", FAviContainerBox);
  containerLayout->addWidget(FAviContainer);
  grid->addWidget(FAviContainerBox, 2, 0, 1, 2);

  auto* expert = new QGroupBox("Engine Options (for experts)", box);
  auto* expertLayout = new QVBoxLayout(expert);
  FEngineOptions = new QPlainTextEdit(expert);
  FEngineOptions->setPlaceholderText("name=value, one per line, with the engine's (ffmpeg's) option names, "
                                     "for example g=50. They win over the choices above.");
  FEngineOptions->setTabChangesFocus(true);
  // Tall enough for three lines of text plus the frame on both sides, with 8 pixels to spare.
  FEngineOptions->setFixedHeight(3 * FEngineOptions->fontMetrics().lineSpacing() +
                                 2 * FEngineOptions->frameWidth() + 8);
  expertLayout->addWidget(FEngineOptions);
  grid->addWidget(expert, 3, 0, 1, 2);
  return box;
}

// The button group is parented to its box, so it is deleted with it. Ids run from 0 in the order
// of Items, which ShowRadio and the state's Select calls depend on.
TOptionsDialog::TRadioGroup TOptionsDialog::MakeRadioGroup(const QString& Title,
                                                           std::span<const std::string_view> Items, int Columns) {
  TRadioGroup group;
  group.Box = new QGroupBox(Title, this);
  group.Buttons = new QButtonGroup(group.Box);
  auto* layout = new QGridLayout(group.Box);
  int id = 0;
  for (std::string_view item : Items) {
    auto* radio = new QRadioButton(Text(item), group.Box);
    group.Buttons->addButton(radio, id);
    // Row-major placement: with Columns 1 every item gets its own row.
    layout->addWidget(radio, id / Columns, id % Columns);
    ++id;
  }
  return group;
}

// The three widgets share Parent; the slider's range, position and the label's text come later
// from ShowTracked.
TOptionsDialog::TTracked TOptionsDialog::MakeTracked(const QString& CheckCaption, QWidget* Parent) {
  TTracked tracked;
  tracked.Check = new QCheckBox(CheckCaption, Parent);
  tracked.Slider = new QSlider(Qt::Horizontal, Parent);
  tracked.Slider->setTickPosition(QSlider::TicksBelow);
  tracked.Slider->setMinimumWidth(180);
  tracked.Label = new QLabel(Parent);
  return tracked;
}

// Gives null for a group beyond the buttons that were built.
QAbstractButton* TOptionsDialog::FormatButton(model::TFormatGroup Group) const {
  const size_t index = static_cast<size_t>(Group);
  return index < FFormatButtons.size() ? FFormatButtons[index] : nullptr;
}

void TOptionsDialog::ConnectControls() {
  // idClicked comes only from user clicks, not from setChecked, so ShowState's own checking of a
  // button never lands here.
  connect(FFormatGroup, &QButtonGroup::idClicked, this, [this](int Id) {
    FState.PressFormatButton(static_cast<model::TFormatGroup>(Id));
    ShowState();
  });
  connect(FFormats, &QComboBox::currentIndexChanged, this, [this](int Index) {
    FState.SelectFormat(Index);
    ShowState();
  });
  // List refers to a member of FState, which lives as long as the dialog and its connections.
  // These choices update the state without a redraw.
  const auto selectIn = [this](QComboBox* Combo, auto& List) {
    connect(Combo, &QComboBox::currentIndexChanged, this, [&List](int Index) { List.Select(Index); });
  };
  selectIn(FQuality, FState.Quality);
  selectIn(FFrameSize, FState.FrameSize);
  selectIn(FFrameRate, FState.FrameRate);
  selectIn(FVideoCodec, FState.VideoCodec);
  selectIn(FAudioCodec, FState.AudioCodec);
  // A TV type click may change other controls, so the whole state is redrawn.
  connect(FTvType, &QButtonGroup::idClicked, this, [this](int Id) {
    FState.ClickTvType(Id);
    ShowState();
  });
  connect(FAspect, &QButtonGroup::idClicked, this, [this](int Id) { FState.AspectRatio.Select(Id); });
  connect(FSampleRate, &QButtonGroup::idClicked, this, [this](int Id) { FState.SampleRate.Select(Id); });
  connect(FChannels, &QButtonGroup::idClicked, this, [this](int Id) { FState.Channels.Select(Id); });

  // The pointers to members let one wiring serve all three check box and slider pairs, each
  // calling its own state setters.
  const auto tracked = [this](const TTracked& Widgets, void (model::TOptionsDialogState::*Check)(bool),
                              void (model::TOptionsDialogState::*Move)(int)) {
    connect(Widgets.Check, &QCheckBox::toggled, this, [this, Check](bool Checked) {
      (FState.*Check)(Checked);
      ShowState();
    });
    connect(Widgets.Slider, &QSlider::valueChanged, this, [this, Move](int Position) {
      (FState.*Move)(Position);
      ShowState();
    });
  };
  tracked(FVolume, &model::TOptionsDialogState::SetAdjustVolume, &model::TOptionsDialogState::SetVolumePosition);
  tracked(FVideoBitRate, &model::TOptionsDialogState::SetVideoBitRateChecked,
          &model::TOptionsDialogState::SetVideoBitRatePosition);
  tracked(FAudioBitRate, &model::TOptionsDialogState::SetAudioBitRateChecked,
          &model::TOptionsDialogState::SetAudioBitRatePosition);
  // The text is copied into the state on each edit; ShowState writes it back only when it differs.
  connect(FAviContainer, &QCheckBox::toggled, this, [this](bool Checked) { FState.UseAviContainer = Checked; });
  connect(FEngineOptions, &QPlainTextEdit::textChanged, this,
          [this] { FState.EngineOptions = FEngineOptions->toPlainText().toStdString(); });
  // A codec change may name an encoder that the libraries lack.
  for (QComboBox* combo : {FVideoCodec, FAudioCodec})
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { ShowEncoderNote(); });
  connect(FAdvancedButton, &QPushButton::toggled, this, [this](bool Down) {
    FState.SetAdvanced(Down);
    ShowState();
  });
  // Only the preview is redrawn; moving the picture does not touch the option state.
  connect(FPreviewSlider, &QSlider::valueChanged, this, [this](int Position) {
    FPreview.SliderMoved(Position);
    ShowPreview();
  });
}

// Every write that could emit a user signal happens under a blocker, directly or inside
// ShowItemList, ShowRadio and ShowTracked, so redrawing never calls back into FState.
void TOptionsDialog::ShowState() {
  {
    const QSignalBlocker blocker(FFormatGroup);
    const size_t down = static_cast<size_t>(FState.Group());
    for (size_t i = 0; i < FFormatButtons.size(); ++i) FFormatButtons[i]->setChecked(i == down);
  }
  ShowCombos();
  ShowRadioGroups();
  ShowTracked(FVolume, FState.Volume, FState.AdjustVolume);
  ShowTracked(FVideoBitRate, FState.VideoBitRate, FState.VideoBitRateChecked);
  ShowTracked(FAudioBitRate, FState.AudioBitRate, FState.AudioBitRateChecked);
  {
    const QSignalBlocker blocker(FAviContainer);
    FAviContainer->setChecked(FState.UseAviContainer);
  }
  FAviContainerBox->setVisible(FState.AviContainerVisible);
  // Comparing first avoids resetting the text, and with it the cursor, while the user is typing.
  if (FEngineOptions->toPlainText().toStdString() != FState.EngineOptions) {
    const QSignalBlocker blocker(FEngineOptions);
    FEngineOptions->setPlainText(QString::fromStdString(FState.EngineOptions));
  }
  ShowEncoderNote();
  {
    const QSignalBlocker blocker(FAdvancedButton);
    FAdvancedButton->setChecked(FState.AdvancedDown());
  }
  FAdvanced->setVisible(FState.AdvancedDown());
  // Before the first showing, setVisible does the fitting itself.
  if (isVisible()) FitToContent();
}

void TOptionsDialog::FitToContent() {
  // Groups that were hidden or shown (aspect ratio, TV type, the advanced
  // section) reach the inner layouts only with their next layout request;
  // without these the dialog would keep the room of the previous format.
  for (QLayout* inner : findChildren<QLayout*>()) inner->invalidate();
  // The layout requests of the children that changed are still queued: their
  // hints count only once those are served.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Recomputes the top layout so that sizeHint reflects the new hints; resizing to it shrinks the
  // dialog as well as growing it.
  layout()->activate();
  resize(sizeHint());
  if (isVisible()) KeepOnScreen();
}

void TOptionsDialog::SetEncoderLookup(model::TEncoderLookup Lookup) {
  // The note is refreshed at once, so a lookup set while the dialog is open takes effect without
  // any user action.
  FEncoderLookup = std::move(Lookup);
  ShowEncoderNote();
}

void TOptionsDialog::ShowEncoderNote() {
  const QString note = QString::fromStdString(model::DialogNote(FState, FEncoderLookup));
  FEncoderNote->setText(note);
  // An empty note hides the label, so it takes no room in the layout.
  FEncoderNote->setVisible(!note.isEmpty());
}

void TOptionsDialog::KeepOnScreen() {
  // Opening Advanced makes the dialog taller than the room below its place
  // over the main window on small screens: it moves up so that its buttons
  // stay reachable.
  const QScreen* current = screen();
  if (!current) return;
  const QRect room = current->availableGeometry();
  QRect frame = frameGeometry();
  // Bottom before top and right before left: a frame larger than the room ends up with its top
  // left on screen. With room 0..700 and a frame 100..900, moving the bottom gives -100..700, then
  // moving the top gives 0..800.
  if (frame.bottom() > room.bottom()) frame.moveBottom(room.bottom());
  if (frame.top() < room.top()) frame.moveTop(room.top());
  if (frame.right() > room.right()) frame.moveRight(room.right());
  if (frame.left() < room.left()) frame.moveLeft(room.left());
  move(frame.topLeft());
}

void TOptionsDialog::ShowCombos() {
  // The format list holds pointers to catalogue entries; the combo shows each entry's description.
  ShowItemList(FFormats, FState.Formats, [](const model::TTip* Tip) { return QString::fromStdString(Tip->Description); });
  ShowItemList(FQuality, FState.Quality, [](const model::TQuality& Q) { return QString::fromStdString(Q.Label); });
  const auto plain = [](const std::string& Item) { return QString::fromStdString(Item); };
  ShowItemList(FFrameSize, FState.FrameSize, plain);
  ShowItemList(FFrameRate, FState.FrameRate, plain);
  const auto codec = [](const model::TCodecItem& Item) { return QString::fromStdString(Item.Text); };
  ShowItemList(FVideoCodec, FState.VideoCodec, codec);
  ShowItemList(FAudioCodec, FState.AudioCodec, codec);
  // The codec combos carry their engine codec names as item data.
  for (auto [combo, list] : {std::pair{FVideoCodec, &FState.VideoCodec}, std::pair{FAudioCodec, &FState.AudioCodec}})
    for (int i = 0; i < combo->count() && i < list->Count(); ++i)
      combo->setItemData(i, QString::fromStdString(list->Items[i].Codec.Name));
}

// Only aspect ratio and TV type can be hidden; the sample rate box can only be disabled. The
// channel group's box is not kept as a member, so only its buttons follow the state.
void TOptionsDialog::ShowRadioGroups() {
  ShowRadio(FAspect, FState.AspectRatio);
  FAspectBox->setVisible(FState.AspectRatio.Visible);
  FAspectBox->setEnabled(FState.AspectRatio.Enabled);
  ShowRadio(FTvType, FState.TvType);
  FTvTypeBox->setVisible(FState.TvType.Visible);
  FTvTypeBox->setEnabled(FState.TvType.Enabled);
  ShowRadio(FSampleRate, FState.SampleRate);
  FSampleRateBox->setEnabled(FState.SampleRate.Enabled);
  ShowRadio(FChannels, FState.Channels);
}

void TOptionsDialog::ShowTracked(const TTracked& Widgets, const model::TTrackedValue& Value, bool Checked) {
  const QSignalBlocker checkBlocker(Widgets.Check);
  const QSignalBlocker sliderBlocker(Widgets.Slider);
  Widgets.Check->setChecked(Checked);
  // The range is set before the value, or the value would be clamped to the old range. With an old
  // range of 0..100 and a new one of 0..1000, a position of 500 set first would become 100.
  Widgets.Slider->setRange(Value.Bar.Min, Value.Bar.Max);
  Widgets.Slider->setValue(Value.Bar.Position);
  Widgets.Slider->setEnabled(Value.Bar.Enabled);
  Widgets.Label->setText(QString::fromStdString(Value.Label));
}

void TOptionsDialog::PrepareForFile(TAVProbe& Probe, const QStringList& Files) {
  // With several files each is judged as it is added; one file is judged here.
  FSource.reset();
  // With no files or several, FSource stays empty and done() never refuses OK.
  if (Files.size() == 1) {
    FSource = DescribeLoadedFile(Probe);
    FSource->FileName = Files.front().toStdString();
  }
  // A new adapter replaces any earlier one before the preview model is prepared with it.
  FProbe = std::make_unique<TPreviewProbeAdapter>(Probe);
  FPreview.PrepareForFile(*FProbe);
  ShowPreview();
  ShowFilesInTitle(Files);
}

// Shows at most three names. For five files it gives "Output Options - 5 files: a.mp4, b.mp4,
// c.mp4, ...".
void TOptionsDialog::ShowFilesInTitle(const QStringList& Files) {
  QStringList names;
  for (const QString& file : Files) names << QFileInfo(file).fileName();
  QString title = "Output Options";
  if (names.size() == 1) {
    title += " - " + names.front();
  } else if (names.size() > 1) {
    // The first names, as many as a title bar shows.
    constexpr int kShownNames = 3;
    title += QString(" - %1 files: ").arg(names.size()) + names.mid(0, kShownNames).join(", ");
    if (names.size() > kShownNames) title += ", ...";
  }
  setWindowTitle(title);
}

void TOptionsDialog::RestoreChoices(const model::TOutFileData& Data) {
  // The state takes the record's choices; the controls follow only through the redraw after it.
  FState.RestoreChoices(Data);
  ShowState();
}

void TOptionsDialog::ShowPreview() {
  const model::TPreviewSlider& slider = FPreview.Slider;
  {
    const QSignalBlocker blocker(FPreviewSlider);
    // A negative Max, as when no file is loaded, becomes the range 0..0.
    FPreviewSlider->setRange(0, qMax(slider.Max, 0));
    FPreviewSlider->setValue(slider.Position);
    FPreviewSlider->setTickInterval(slider.TickFrequency);
    FPreviewSlider->setPageStep(slider.PageSize);
    FPreviewSlider->setEnabled(slider.Enabled);
  }
  FPosition->setText(QString::fromStdString(FPreview.PositionText));
  ShowPicture();
}

void TOptionsDialog::ShowPicture() {
  const QSize size(model::TPreviewModel::kPictureWidth, model::TPreviewModel::kPictureHeight);
  const TBitmap& bitmap = FPreview.FrameBitmap;
  // Without a frame to show, the whole picture is a plain colour fill.
  if (!FPreview.PictureShowsFrame || bitmap.Empty()) {
    QPixmap sky(size);
    sky.fill(QColor(0xA6, 0xCA, 0xF0));  // the toolkit's "sky blue"
    FPicture->setPixmap(sky);
    return;
  }
  // At its display shape on the black panel: a stretched picture would mislead the choice of aspect ratio.
  const model::TPictureArea area = FPreview.PictureArea();
  QPixmap picture(size);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(area.X, area.Y, area.Width, area.Height), BitmapToImage(bitmap));
  // Painting is finished before the pixmap is handed to the label.
  painter.end();
  FPicture->setPixmap(picture);
}

void TOptionsDialog::setVisible(bool Visible) {
  // Acts only on the change from hidden to shown; hiding, or a repeated show, passes straight to
  // QDialog.
  if (Visible && !isVisible()) {
    // Sized and placed before the window appears: a window that changes its
    // size while it is being mapped may stay unpainted under some window
    // managers until the next change.
    FState.Shown();
    // While the dialog is still hidden, ShowState does not fit it, and FitToContent does not keep
    // it on screen. So both are called here, and KeepOnScreen comes after centring, which may push
    // the frame past the screen's edge.
    ShowState();
    FitToContent();
    CentreOverOwner();
    KeepOnScreen();
  }
  QDialog::setVisible(Visible);
}

void TOptionsDialog::CentreOverOwner() {
  // Every time it opens, whatever size and place the last use left it with.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QRect area;
  // A hidden owner gives no useful place, so the dialog centres on its screen instead.
  if (owner && owner->isVisible())
    area = owner->frameGeometry();
  else if (const QScreen* current = screen())
    area = current->availableGeometry();
  else
    return;
  // Before the first showing the frame is not known yet; the window
  // manager's title bar is then left out of the reckoning.
  QRect frame = isVisible() ? frameGeometry() : QRect(pos(), size());
  // Only the position changes; the size stays as FitToContent set it.
  frame.moveCenter(area.center());
  move(frame.topLeft());
}

void TOptionsDialog::hideEvent(QHideEvent* Event) {
  // The model is told of the hide before the adapter it was prepared with is destroyed;
  // ShowPreview then draws the model's state without a file.
  FPreview.DialogHidden();
  FProbe.reset();
  ShowPreview();
  QDialog::hideEvent(Event);
}

void TOptionsDialog::done(int Result) {
  // Only an accepted dialog for one probed file with a selected entry is checked; Cancel always
  // closes.
  if (Result == QDialog::Accepted && FSource && FState.SelectedEntry()) {
    const std::string refusal = profiles::SourceRefusal(*FState.SelectedEntry(), *FSource);
    if (!refusal.empty()) {
      const model::TMessageBox box{refusal + ". Choose a format that takes it.",
                                   std::string(model::kApplicationTitle), model::TMessageIcon::Warning};
      if (FShowRefusal) {
        FShowRefusal(box);
      } else {
        QMessageBox::warning(this, QString::fromStdString(box.Caption), QString::fromStdString(box.Text));
      }
      // Returning without QDialog::done keeps the dialog open and the state not closed, so the
      // user can pick another format.
      return;
    }
  }
  // The state learns of the close and the controls are redrawn from it before QDialog::done hides
  // the dialog.
  FState.Closed();
  ShowState();
  QDialog::done(Result);
}

}  // namespace trevalo::windows
