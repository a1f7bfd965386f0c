/*
 * Drives TFileListModel against a TScriptedEngine, whose fields script and record what the engine
 * does. The tests check that rows, per-row file data, output files, output folders, engine tasks
 * and enabled commands stay in step through adding, removing, clearing, editing and converting. A
 * TConversionRun built over the same list and engine starts a run and is fed terminate events to
 * finish rows. Free-standing tests cover the helpers beside the model: volume kinds, output folder
 * problems, drop planning, open error wording, accepted extensions, error boxes and command line
 * parsing.
 */
#include "ui/model/FileListModel.h"

#include <gtest/gtest.h>

#include "ui/model/ScriptedEngine.h"
#include "common/TempFolder.h"
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "ui/model/RunBookkeeping.h"

namespace trevalo::model {
namespace {

using testing::TScriptedEngine;
using trevalo::test::TTempFolder;

class FileListModelTest : public ::testing::Test {
 protected:
  // List is built from Engine and from a log callback that stores "file: text" lines in LogLines.
  // Both are declared before List, and members are initialised in declaration order, so both exist
  // when List's constructor runs.
  FileListModelTest()
      : List(Engine, [this](const TLogEntry& Entry) { LogLines.push_back(Entry.File + ": " + Entry.Text); }) {}

  // Adds a file the way the main window does after the dialog's OK.
  bool Add(const std::string& Source, int64_t Duration = 10000000, int64_t Size = 1536) {
    TProbedSource probed;
    probed.FileName = Source;
    probed.Duration = Duration;
    probed.FileSize = Size;
    // The scripted engine is given the same duration as the probe, so the two sources agree.
    Engine.NextDuration = Duration;
    // Both option sets come from the dialog's current state, and output goes to "/out/". The call
    // returns false when the engine refuses the file.
    return List.AddFileRow(TranslateInputOptions(Dialog, probed),
                           TranslateOutputOptions(Dialog, probed, "/out/"), Dialog, probed);
  }

  TScriptedEngine Engine;
  std::vector<std::string> LogLines;
  TFileListModel List;
  TOptionsDialogState Dialog;
};

TEST_F(FileListModelTest, AddingAFileFillsRowListsAndRecord) {
  Dialog.PressFormatButton(TFormatGroup::Mpeg);
  Dialog.SelectFormat(1);
  Dialog.SetAdjustVolume(true);
  Dialog.SetVolumePosition(272);
  // The duration is in microseconds here: 3725000000 is 3725 s, shown as "01:02:05". 1048577 bytes
  // is one byte over 1024 KB, so it shows as "1 MB".
  ASSERT_TRUE(Add("/media/in/clip.flv", 3725000000, 1048577));

  ASSERT_EQ(List.RowCount(), 1);
  const TFileRow& row = *List.Row(0);
  EXPECT_EQ(row.File, "clip.flv");
  EXPECT_EQ(row.TotalTime, "01:02:05");
  EXPECT_EQ(row.FileSize, "1 MB");
  EXPECT_EQ(row.Output, "clip.mpeg");
  // A new row starts queued with no progress: the time is at zero, and the size and FPS are blank.
  EXPECT_EQ(row.Time, "00:00:00");
  EXPECT_EQ(row.Size, "");
  EXPECT_EQ(row.FPS, "");
  EXPECT_EQ(row.Progress, 0);
  EXPECT_EQ(row.FullPath, "/media/in/clip.flv");
  EXPECT_EQ(row.Status, TRowStatus::Queued);
  EXPECT_EQ(StatusText(row.Status), "Queued");
  EXPECT_FALSE(row.Format.empty());

  // Output files and output folders hold one entry per row, in row order.
  EXPECT_EQ(List.OutputFolders(), std::vector<std::string>{"/out/"});
  ASSERT_EQ(List.OutputFiles().size(), 1u);
  EXPECT_EQ(List.OutputFiles()[0].FileName, "/out/clip.mpeg");
  EXPECT_FALSE(List.OutputFiles()[0].Converted);

  const TOutFileData& data = *List.FileData(0);
  EXPECT_EQ(data.OutputOptions.FileName, "/out/clip.mpeg");
  EXPECT_EQ(data.InputOptions.FileName, "/media/in/clip.flv");
  EXPECT_EQ(data.FormatButton, "bMpeg");
  EXPECT_EQ(data.FormatIndex, 1);
  EXPECT_EQ(data.Volume, 272);
  EXPECT_EQ(data.VideoKbps, kNotChecked);

  // Adding a row also adds exactly one task to the engine.
  ASSERT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(Engine.Tasks[0].FileName, "/media/in/clip.flv");
  EXPECT_EQ(LogLines, (std::vector<std::string>{"clip.flv: Added to the list."}));
  EXPECT_TRUE(List.Commands().RemoveVideo);
  EXPECT_TRUE(List.Commands().ClearAll);
  EXPECT_TRUE(List.Commands().Convert);
}

TEST_F(FileListModelTest, AFileTheEngineRefusesAddsNoRow) {
  // The scripted engine refuses the next add with this reason, and the reason reappears in the log
  // line.
  Engine.FailNextAdd = "Unknown input format";
  EXPECT_FALSE(Add("/in/a.flv"));
  EXPECT_EQ(List.RowCount(), 0);
  EXPECT_TRUE(List.OutputFiles().empty());
  EXPECT_EQ(LogLines, (std::vector<std::string>{"a.flv: Cannot be added: Unknown input format"}));
  EXPECT_FALSE(List.Commands().Convert);
}

TEST_F(FileListModelTest, RemovingTheMiddleOfThreeRowsKeepsEverythingAligned) {
  ASSERT_TRUE(Add("/in/a.flv"));
  // The rows get three different format buttons, so after the removal, checking row 1 proves that
  // c's data moved up rather than b's.
  Dialog.PressFormatButton(TFormatGroup::Wmv);
  ASSERT_TRUE(Add("/in/b.flv"));
  Dialog.PressFormatButton(TFormatGroup::Mp3);
  ASSERT_TRUE(Add("/in/c.flv"));

  // RemoveVideo returns a message only when something must be told. Removing index 1 must shift
  // rows, file data, output files, folders and engine tasks together.
  EXPECT_FALSE(List.RemoveVideo(1).has_value());
  ASSERT_EQ(List.RowCount(), 2);
  ASSERT_EQ(Engine.Tasks.size(), 2u);
  EXPECT_EQ(Engine.Tasks[1].FileName, "/in/c.flv");
  EXPECT_EQ(List.Row(1)->File, "c.flv");
  EXPECT_EQ(List.FileData(1)->InputOptions.FileName, "/in/c.flv");
  EXPECT_EQ(List.FileData(1)->FormatButton, "bMP3");
  EXPECT_EQ(List.OutputFiles()[1].FileName, "/out/c.mp3");
  EXPECT_EQ(List.OutputFolders().size(), 2u);
  EXPECT_TRUE(List.Commands().Convert);

  // Removing the last rows turns off every command that needs a row.
  List.RemoveRow(0);
  List.RemoveRow(0);
  EXPECT_EQ(List.RowCount(), 0);
  EXPECT_FALSE(List.Commands().RemoveVideo);
  EXPECT_FALSE(List.Commands().ClearAll);
  EXPECT_FALSE(List.Commands().Convert);
}

TEST_F(FileListModelTest, BadRemovalsChangeNothing) {
  // -1 stands for no selection and yields the "Select the video." box; with no rows, index 0 is
  // quietly ignored.
  const auto message = List.RemoveVideo(-1);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->Text, "Select the video.");
  EXPECT_FALSE(List.RemoveVideo(0).has_value());  // no rows: nothing to do

  ASSERT_TRUE(Add("/in/a.flv"));
  // Out-of-range indexes, above or below the list, return false.
  EXPECT_FALSE(List.RemoveRow(1));
  EXPECT_FALSE(List.RemoveRow(-3));
  // A task the engine will not give up keeps its row.
  Engine.Working = true;
  // RemoveRow reports false and logs the engine's refusal under the file's name.
  EXPECT_FALSE(List.RemoveRow(0));
  EXPECT_EQ(List.RowCount(), 1);
  EXPECT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(LogLines.back(), "a.flv: Cannot RemoveTask while working.");
}

TEST_F(FileListModelTest, ClearAllEmptiesEverything) {
  ASSERT_TRUE(Add("/in/a.flv"));
  ASSERT_TRUE(Add("/in/b.flv"));
  // ClearAll removes every row and engine task and resets the overall bar. Adding stays possible,
  // while clearing again does not.
  List.ClearAll();
  EXPECT_EQ(List.RowCount(), 0);
  EXPECT_TRUE(Engine.Tasks.empty());
  EXPECT_TRUE(List.OutputFiles().empty());
  EXPECT_TRUE(List.OutputFolders().empty());
  EXPECT_EQ(List.FileData(0), nullptr);
  EXPECT_TRUE(List.Commands().AddVideo);
  EXPECT_FALSE(List.Commands().ClearAll);
  EXPECT_EQ(List.OverallBar().Position, 0);
}

TEST_F(FileListModelTest, EditedOptionsReplaceTheOutputAndChoicesOnly) {
  ASSERT_TRUE(Add("/in/a.flv"));
  ASSERT_TRUE(Add("/in/b.flv"));
  // Emptying the log lets the check below see only the line the edit writes.
  LogLines.clear();

  Dialog.PressFormatButton(TFormatGroup::Mp4);
  Dialog.SelectFormat(3);
  TProbedSource probed;
  probed.FileName = "/in/b.flv";
  // The output options point to "/other/", so both the file path and the row's folder entry must
  // change. Mp4 entry 3 writes the "psp" format and the "_psp" name suffix.
  EXPECT_TRUE(List.StoreEditedOptions(1, TranslateInputOptions(Dialog, probed),
                                      TranslateOutputOptions(Dialog, probed, "/other/"), Dialog));
  EXPECT_EQ(List.OutputFiles()[1].FileName, "/other/b_psp.mp4");
  EXPECT_EQ(List.OutputFolders()[1], "/other/");
  EXPECT_EQ(List.FileData(1)->OutputOptions.FileFormat, "psp");
  EXPECT_EQ(List.FileData(1)->FormatButton, "bMp4");
  EXPECT_EQ(List.FileData(1)->FormatIndex, 3);
  // The row shows the new output; the engine task stays as it was.
  EXPECT_EQ(List.Row(1)->Output, "b_psp.mp4");
  EXPECT_EQ(Engine.Tasks.size(), 2u);
  EXPECT_EQ(List.OutputFiles()[0].FileName, "/out/a.avi");
  EXPECT_EQ(LogLines, (std::vector<std::string>{"b.flv: Conversion settings changed."}));

  // An index beyond the rows is refused.
  EXPECT_FALSE(List.StoreEditedOptions(2, {}, {}, Dialog));
}

TEST_F(FileListModelTest, EditRowPlaysConvertedRowsAndEditsOthers) {
  TTempFolder out;
  // FileToPlay is expected in this folder, not in the "/out/" the rows were added with.
  List.SetOutputFolder(out.Path());
  ASSERT_TRUE(Add("/in/a.flv"));
  ASSERT_TRUE(Add("/in/b.flv"));

  // Before any run, an unconverted row in range is edited, and indexes outside the list do
  // nothing.
  TEditRowAction action = List.EditRowAction(1);
  EXPECT_EQ(action.Kind, TEditRowAction::Edit);
  EXPECT_EQ(action.Row, 1);
  EXPECT_EQ(List.EditRowAction(-1).Kind, TEditRowAction::Nothing);
  EXPECT_EQ(List.EditRowAction(5).Kind, TEditRowAction::Nothing);

  // Convert, finish the second file, end the run.
  TSettingsValues settings;
  // The run works over the same list and engine, with default settings.
  TConversionRun run(List, Engine, settings);
  ASSERT_TRUE(run.Convert());
  // While the run is converting, no row can be edited.
  EXPECT_EQ(List.EditRowAction(0).Kind, TEditRowAction::Nothing);  // converting
  // The event for row 1 finishes that row, and the one with -1 ends the run, leaving row 0
  // unconverted.
  run.TerminateEvent({1, true, false, "", {}});
  run.TerminateEvent({-1, true, false, "", {}});
  // The converted output is put on disk before the play checks.
  out.Touch("b.avi");

  // A double click plays the converted row; "Conversion Settings" edits it.
  action = List.EditRowAction(1, true);
  // The second argument marks a double click: on a converted row it plays instead of editing.
  EXPECT_EQ(action.Kind, TEditRowAction::Play);
  EXPECT_EQ(action.FileToPlay, out.Path() + "b.avi");
  EXPECT_EQ(List.EditRowAction(1).Kind, TEditRowAction::Edit);
  // Without a selection the last row is looked at, but nothing is played.
  EXPECT_EQ(List.EditRowAction(-1, true).Kind, TEditRowAction::Nothing);
  EXPECT_EQ(List.PlayOutputVideo(7), out.Path() + "b.avi");  // beyond the list: the last row
  // The row the run left unconverted can still be edited after the run.
  EXPECT_EQ(List.EditRowAction(0).Kind, TEditRowAction::Edit);
  // Row 0 was never converted, so there is nothing to play.
  EXPECT_FALSE(List.PlayOutputVideo(0).has_value());

  // Converted again to another format: queued with its new output, its old
  // figures gone, and the next Convert takes it.
  TOptionsDialogState mp4;
  // A fresh dialog state with only the mp4 button pressed gives the default output "b.mp4".
  mp4.PressFormatButton("bMp4");
  TProbedSource source;
  source.FileName = "/in/b.flv";
  // The input options are passed empty. The row must still be requeued with Converted cleared, so
  // that it counts again in RowsToConvert.
  ASSERT_TRUE(List.StoreEditedOptions(1, {}, TranslateOutputOptions(mp4, source, out.Path()), mp4));
  const TFileRow& row = *List.Row(1);
  EXPECT_EQ(row.Status, TRowStatus::Queued);
  EXPECT_EQ(row.Progress, 0);
  EXPECT_EQ(row.Time, "00:00:00");
  EXPECT_EQ(row.Output, "b.mp4");
  EXPECT_FALSE(List.OutputFile(1)->Converted);
  EXPECT_EQ(List.RowsToConvert(), 2);
  EXPECT_TRUE(List.Commands().Convert);
}

TEST_F(FileListModelTest, PopupMenuFollowsTheCommands) {
  TTempFolder out;
  List.SetOutputFolder(out.Path());
  // Without rows, only adding is offered.
  TPopupMenuStates menu = List.PopupMenu(-1);
  EXPECT_TRUE(menu.AddVideo);
  EXPECT_FALSE(menu.RemoveSelectedFile);
  EXPECT_FALSE(menu.ConversionSettings);
  EXPECT_FALSE(menu.OpenOutputFolder);
  EXPECT_FALSE(menu.PlayOutputVideo);

  ASSERT_TRUE(Add("/in/a.flv"));
  menu = List.PopupMenu(0);
  EXPECT_TRUE(menu.RemoveSelectedFile);
  EXPECT_TRUE(menu.ConversionSettings);
  EXPECT_TRUE(menu.OpenOutputFolder);
  // Playing needs a converted row, and this one is only queued.
  EXPECT_FALSE(menu.PlayOutputVideo);

  TSettingsValues settings;
  TConversionRun run(List, Engine, settings);
  ASSERT_TRUE(run.Convert());
  // During a run, the settings entry is off.
  EXPECT_FALSE(List.HelpMenu().Settings);
  EXPECT_TRUE(List.HelpMenu().About);  // reading about the program stops nothing
  menu = List.PopupMenu(0);
  EXPECT_TRUE(menu.AddVideo);  // a file added now waits for the next Convert
  EXPECT_FALSE(menu.RemoveSelectedFile);
  EXPECT_FALSE(menu.ConversionSettings);
  // Finishing row 0 and ending the run gives back playing and the settings entry.
  run.TerminateEvent({0, true, false, "", {}});
  run.TerminateEvent({-1, true, false, "", {}});
  EXPECT_TRUE(List.PopupMenu(-1).PlayOutputVideo);
  EXPECT_TRUE(List.HelpMenu().Settings);
}

TEST_F(FileListModelTest, OpenOutputFolder) {
  TTempFolder out;
  List.SetOutputFolder(out.Path());
  // -1 means no selection and gets a message; with no rows, the folder comes back empty.
  EXPECT_EQ(List.OpenOutputFolder(-1).Message->Text, "Select the video.");
  EXPECT_EQ(List.OpenOutputFolder(0).Folder, "");  // no rows
  // The engine reports zero duration for these adds, and each row gets its own output folder
  // through AddFileRow.
  Engine.NextDuration = 0;
  TProbedSource probed;
  probed.FileName = "/in/a.flv";
  ASSERT_TRUE(List.AddFileRow({}, TranslateOutputOptions(Dialog, probed, "/not/there/"), Dialog, probed));
  probed.FileName = "/in/b.flv";
  ASSERT_TRUE(List.AddFileRow({}, TranslateOutputOptions(Dialog, probed, out.Path()), Dialog, probed));
  // A missing folder yields no folder to open, but a message naming it; the call is made twice to
  // read both fields.
  EXPECT_EQ(List.OpenOutputFolder(0).Folder, "");  // the folder does not exist, and the user is told
  EXPECT_EQ(List.OpenOutputFolder(0).Message->Text, "The output folder \"/not/there/\" does not exist.");
  // An existing folder is returned without a message.
  EXPECT_EQ(List.OpenOutputFolder(1).Folder, out.Path());
  EXPECT_FALSE(List.OpenOutputFolder(1).Message.has_value());
  EXPECT_EQ(List.OpenOutputFolder(9).Folder, out.Path());  // beyond the list: the last row
}

// Only a CD or DVD gets the disc's message; any other read-only mount is
// named as such, and a writable one is left to the write attempt.
TEST(FolderVolumeTest, DiscsAreToldFromOtherReadOnlyVolumes) {
  // Each case holds the file system type, the device, the read-only flag and the expected kind.
  const struct {
    const char* Type;
    const char* Device;
    bool ReadOnly;
    TFolderVolume Volume;
  } kCases[] = {
      {"iso9660", "/dev/sr0", true, TFolderVolume::OpticalDisc},
      {"ISO9660", "/dev/loop3", true, TFolderVolume::OpticalDisc},  // an image mounted from a file
      {"udf", "/dev/sr1", true, TFolderVolume::OpticalDisc},
      {"udf", "/dev/sdb1", true, TFolderVolume::OpticalDisc},       // a DVD or Blu-ray in a USB drive
      {"udf", "/dev/sdb1", false, TFolderVolume::Writable},         // a disk formatted with UDF
      {"vfat", "/dev/cdrom", true, TFolderVolume::OpticalDisc},
      {"ext4", "/dev/sda2", true, TFolderVolume::ReadOnly},
      {"tmpfs", "tmpfs", true, TFolderVolume::ReadOnly},
      {"squashfs", "/dev/loop0", true, TFolderVolume::ReadOnly},
      {"nfs4", "server:/export", true, TFolderVolume::ReadOnly},
      {"ext4", "/dev/sda2", false, TFolderVolume::Writable},
      {"", "", false, TFolderVolume::Writable},
  };
  // Type names compare without regard to case. A read-only udf is a disc on any device, and a
  // read-only vfat counts as one on "/dev/cdrom". Other read-only mounts are ReadOnly, and
  // anything writable is Writable, udf included.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.Type) + " " + c.Device);
    EXPECT_EQ(ClassifyFolderVolume(c.Type, c.Device, c.ReadOnly), c.Volume);
  }
}

TEST_F(FileListModelTest, OutputFolderRules) {
  // The folder starts empty, and the first accepted dialog sets it to that file's folder, trailing
  // slash kept; later dialogs leave it alone.
  EXPECT_EQ(List.OutputFolder(), "");
  List.DialogAccepted("/media/in/clip.flv");
  EXPECT_EQ(List.OutputFolder(), "/media/in/");
  List.DialogAccepted("/elsewhere/x.flv");
  EXPECT_EQ(List.OutputFolder(), "/media/in/");

  // A disc gets an information box, and the folder stays as it was.
  const auto refused = List.ChooseOutputFolder("/media/cdrom", TFolderVolume::OpticalDisc);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->Text, "Output folder cannot be located in CD-ROM.");
  EXPECT_EQ(refused->Caption, "Trevalo");
  EXPECT_EQ(refused->Icon, TMessageIcon::Information);
  EXPECT_EQ(List.OutputFolder(), "/media/in/");
  // Any other read-only volume is named, with what stands in the way.
  const auto readOnly = List.ChooseOutputFolder("/media/stick/", TFolderVolume::ReadOnly);
  ASSERT_TRUE(readOnly.has_value());
  EXPECT_EQ(readOnly->Text, "The folder \"/media/stick/\" cannot be written to: it is on a read-only disk. "
                            "The output folder stays \"/media/in/\".");
  EXPECT_EQ(readOnly->Icon, TMessageIcon::Warning);
  EXPECT_EQ(List.OutputFolder(), "/media/in/");
  TTempFolder videos;
  // A writable folder is taken without a message.
  EXPECT_FALSE(List.ChooseOutputFolder(videos.Path(), TFolderVolume::Writable).has_value());
  EXPECT_EQ(List.OutputFolder(), videos.Path());

  // A folder that cannot be written is refused when it is chosen, in plain
  // words, and the folder in use stays.
  const std::string locked = videos.MakeFolder("locked");
  // The owner may read and enter the folder but not write to it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::access(locked.c_str(), W_OK) != 0) {  // not when the tests run with every permission
    const auto box = List.ChooseOutputFolder(locked + "/", TFolderVolume::Writable);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, "The folder \"" + locked + "/\" is not writable. The output folder stays \"" + videos.Path() + "\".");
    EXPECT_EQ(List.OutputFolder(), videos.Path());
  }
  // Write permission is given back before the test goes on in this folder.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  const std::string file = videos.Touch("plain");
  // A plain file where a folder is asked for is refused with a text of its own.
  const auto fileBox = List.ChooseOutputFolder(file, TFolderVolume::Writable);
  ASSERT_TRUE(fileBox.has_value());
  EXPECT_EQ(fileBox->Text, "The folder \"" + file + "\" cannot be used: a file with this name already exists. "
                           "The output folder stays \"" + videos.Path() + "\".");
  EXPECT_EQ(List.OutputFolder(), videos.Path());
  // Each refusal says what stands in the way, whoever runs the program: the
  // system's folders refuse new files even to the administrator, whose write
  // attempt fails with "No such file or directory" there.
  const struct {
    std::string Folder;
    std::string Problem;
  } kCases[] = {
      {file + "/sub/", "The folder \"" + file + "/sub/\" cannot be made: a file with the name \"" + file +
                           "\" already exists"},
      {"/proc/", "The folder \"/proc/\" is not writable"},
      {"/proc/new/deeper/", "The folder \"/proc/new/deeper/\" cannot be made: the folder \"/proc\" is not writable"},
      {videos.Path() + "new/deeper/", ""},
  };
  // OutputFolderProblem returns nothing for a usable folder. The last case makes the missing
  // folders while checking, as the line after the loop confirms.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Folder);
    EXPECT_EQ(OutputFolderProblem(c.Folder).value_or(""), c.Problem);
  }
  EXPECT_TRUE(std::filesystem::is_directory(videos.Path() + "new/deeper"));  // made

  // At the first start the default folder is named but not made; the first
  // conversion makes it.
  TTempFolder home;
  // A second model shares the same engine and has no log callback. The test expects a blank folder
  // to be replaced by the default that EnsureOutputFolder is given.
  TFileListModel fresh(Engine, nullptr);
  fresh.SetOutputFolder("   ");
  fresh.EnsureOutputFolder(home.Path() + "VideoOutput/");
  EXPECT_EQ(fresh.OutputFolder(), home.Path() + "VideoOutput/");
  EXPECT_FALSE(std::filesystem::exists(home.Path() + "VideoOutput"));
  const std::string blocked = home.Touch("file") + "/VideoOutput/";
  TFileListModel other(Engine, nullptr);
  // Even a default under a plain file is kept as the folder name, since nothing is made at this
  // point.
  other.EnsureOutputFolder(blocked);
  EXPECT_EQ(other.OutputFolder(), blocked);
}

TEST(DropRules, EveryItemIsAddedOrNamedWithItsReason) {
  TTempFolder in;
  const std::string flv = in.Touch("clip.FLV");
  const std::string avi = in.Touch("movie.avi");
  // A single supported file, upper-case extension included, is added directly, with no dialog flag
  // and no message.
  TDropPlan plan = PlanDrop({flv});
  EXPECT_FALSE(plan.ShowDialogOnce);
  EXPECT_EQ(plan.FilesToAdd, std::vector<std::string>{flv});
  EXPECT_FALSE(plan.Message.has_value());

  // An unsupported file adds nothing and is named in the message.
  plan = PlanDrop({avi});
  EXPECT_TRUE(plan.FilesToAdd.empty());
  ASSERT_TRUE(plan.Message.has_value());
  EXPECT_NE(plan.Message->Text.find("movie.avi: Not supported file!"), std::string::npos) << plan.Message->Text;

  // Unsupported and missing items are named; the others are still added.
  plan = PlanDrop({avi, flv, in.Path() + "gone.swf"});
  EXPECT_EQ(plan.FilesToAdd, std::vector<std::string>{flv});
  ASSERT_TRUE(plan.Message.has_value());
  EXPECT_NE(plan.Message->Text.find("movie.avi"), std::string::npos);
  EXPECT_NE(plan.Message->Text.find("gone.swf: the file does not exist"), std::string::npos);
  // An empty drop adds nothing.
  EXPECT_TRUE(PlanDrop({}).FilesToAdd.empty());
}

TEST(DropRules, AFolderStandsForTheSupportedFilesInside) {
  TTempFolder in;
  const std::string folder = in.MakeFolder("clips");
  const std::string b = in.Touch("clips/b.swf");
  const std::string a = in.Touch("clips/a.flv");
  in.Touch("clips/notes.txt");
  in.MakeFolder("clips/more");
  const std::string c = in.Touch("clips/more/c.f4v");
  const std::string empty = in.MakeFolder("empty");

  // Supported files are gathered from the folder and its subfolder. a.flv comes before b.swf
  // though b was made first, and the subfolder's c.f4v comes last. A folder drop sets
  // ShowDialogOnce.
  TDropPlan plan = PlanDrop({folder});
  EXPECT_EQ(plan.FilesToAdd, (std::vector<std::string>{a, b, c}));
  EXPECT_TRUE(plan.ShowDialogOnce);
  EXPECT_FALSE(plan.Message.has_value());  // the text file is not what the user dropped

  // A folder with nothing supported in it is reported instead.
  plan = PlanDrop({empty});
  EXPECT_TRUE(plan.FilesToAdd.empty());
  ASSERT_TRUE(plan.Message.has_value());
  EXPECT_NE(plan.Message->Text.find("holds no supported files"), std::string::npos);
}

TEST(OpenErrors, AreSaidInPlainWords) {
  TTempFolder in;
  const std::string empty = in.Touch("empty.flv", "");
  const std::string damaged = in.Touch("damaged.flv");
  std::ofstream(damaged) << "not a video at all";
  struct TCase {
    std::string File;
    std::string LibraryError;
    std::string Expected;
  };
  // The library's text is matched together with the file name before it; an unknown text passes
  // through unchanged.
  const TCase cases[] = {
      {empty, "empty.flv: End of file", "the file is empty"},
      {in.Path() + "gone.flv", "gone.flv: No such file or directory", "the file does not exist"},
      {damaged, "damaged.flv: Invalid data found when processing input", "the file is damaged or is not a video file"},
      {damaged, "damaged.flv: something else", "damaged.flv: something else"},
  };
  for (const TCase& c : cases) EXPECT_EQ(PlainOpenError(c.File, c.LibraryError), c.Expected) << c.File;
  // The message shows only the quoted file name and ends the reason with a period.
  const TMessageBox box = FileNotAddedMessage("/x/empty.flv", "the file is empty");
  EXPECT_EQ(box.Text, "\"empty.flv\" was not added: the file is empty.");
}

TEST(DropRules, AcceptedExtensions) {
  // Only the last extension counts, in any case: flv, f4v, f4a and swf.
  for (const char* name : {"/x/a.flv", "/x/a.F4V", "/x/a.f4a", "/x/a.swf", "/x/a.b.FlV"})
    EXPECT_TRUE(IsAcceptedSourceFile(name)) << name;
  // Rejected are: another extension, no extension, a dot only in the folder name, a suffix after
  // .flv, and a bare trailing dot.
  for (const char* name : {"/x/a.mp4", "/x/flv", "/x.flv/a", "/x/a.flv.bak", "/x/a."})
    EXPECT_FALSE(IsAcceptedSourceFile(name)) << name;
}

TEST(ApplicationErrorHandler, AddsAPeriodUnlessTheTextAlreadyEndsInOne) {
  // A period is added unless the text ends in '.', ')', '!' or ','. An empty text stays empty, and
  // a trailing '/' still gets a period.
  const std::pair<std::string, std::string> cases[] = {
      {"Disk full", "Disk full."},         {"Done.", "Done."},
      {"Failed (code 5)", "Failed (code 5)"}, {"Stop!", "Stop!"},
      {"Error 42", "Error 42."},           {"", ""},
      {"a,", "a,"},                        {"a/", "a/."}};
  for (const auto& [message, shown] : cases) {
    const auto box = ApplicationErrorBox(message, false, false);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, shown) << message;
    EXPECT_EQ(box->Caption, "Trevalo");
    EXPECT_EQ(box->Icon, TMessageIcon::Error);
  }
  // With the second argument set, the icon becomes Warning; with both set, there is no box at all.
  EXPECT_EQ(ApplicationErrorBox("x", true, false)->Icon, TMessageIcon::Warning);
  EXPECT_FALSE(ApplicationErrorBox("Disk full", true, true).has_value());
}

TEST(CommandLineItems, DoubleDashEndsTheOptionsAndPathsBecomeAbsolute) {
  const std::string here = std::filesystem::current_path().string();
  // Items before "--" that start with "-" are unknown options. After it, every item is a path, the
  // second "--" included, and the empty item is dropped. Relative paths are joined to the current
  // folder, while "/videos/" stays as it is.
  const TCommandLineItems items =
      ParseCommandLineItems({"-x", "clip.flv", "/videos/", "--", "-odd-name.flv", "--", ""});
  EXPECT_EQ(items.UnknownOptions, (std::vector<std::string>{"-x"}));
  EXPECT_EQ(items.Items, (std::vector<std::string>{here + "/clip.flv", "/videos/", here + "/-odd-name.flv",
                                                   here + "/--"}));
}

}  // namespace
}  // namespace trevalo::model
