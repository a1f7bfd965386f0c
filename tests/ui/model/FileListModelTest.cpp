#include "ui/model/FileListModel.h"

#include <gtest/gtest.h>

#include "ui/model/ScriptedEngine.h"
#include "common/TempFolder.h"
#include "ui/model/RunBookkeeping.h"

namespace trevalo::model {
namespace {

using testing::TScriptedEngine;
using trevalo::test::TTempFolder;

class FileListModelTest : public ::testing::Test {
 protected:
  FileListModelTest() : List(Engine, [this](const std::string& Line) { LogLines.push_back(Line); }) {}

  // Adds a file the way the main window does after the dialog's OK.
  bool Add(const std::string& Source, int64_t Duration = 10000000, int64_t Size = 1536) {
    TProbedSource probed;
    probed.FileName = Source;
    probed.Duration = Duration;
    probed.FileSize = Size;
    Engine.NextDuration = Duration;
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
  ASSERT_TRUE(Add("/media/in/clip.flv", 3725000000, 1048577));

  ASSERT_EQ(List.RowCount(), 1);
  const TFileRow& row = *List.Row(0);
  EXPECT_EQ(row.File, " clip.flv");
  EXPECT_EQ(row.TotalTime, "01:02:05");
  EXPECT_EQ(row.FileSize, "1 MB");
  EXPECT_EQ(row.Output, "clip.mpeg");
  EXPECT_EQ(row.Time, "00:00:00");
  EXPECT_EQ(row.Size, "");
  EXPECT_EQ(row.FPS, "");
  EXPECT_EQ(row.Progress, 0);
  EXPECT_EQ(row.FullPath, "/media/in/clip.flv");
  EXPECT_EQ(row.Status, "0");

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

  ASSERT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(Engine.Tasks[0].FileName, "/media/in/clip.flv");
  EXPECT_EQ(LogLines, (std::vector<std::string>{"", "***File has been added to convert list.", ""}));
  EXPECT_TRUE(List.Commands().RemoveVideo);
  EXPECT_TRUE(List.Commands().ClearAll);
  EXPECT_TRUE(List.Commands().Convert);
}

TEST_F(FileListModelTest, AFileTheEngineRefusesAddsNoRow) {
  Engine.FailNextAdd = "Unknown input format";
  EXPECT_FALSE(Add("/in/a.flv"));
  EXPECT_EQ(List.RowCount(), 0);
  EXPECT_TRUE(List.OutputFiles().empty());
  EXPECT_EQ(LogLines, (std::vector<std::string>{"", "***File open error: Unknown input format", ""}));
  EXPECT_FALSE(List.Commands().Convert);
}

TEST_F(FileListModelTest, AFileTheEngineListsAtAnotherPositionAddsNoRow) {
  struct TCase {
    const char* Name;
    std::function<void(TScriptedEngine&)> Disturb;  // after a first row is added
    int Returned;                                    // the index AddTask gives the new file
  };
  const TCase cases[] = {
      {"a task the list does not know", [](TScriptedEngine& E) {
         TScriptedEngine::TTask task;
         task.FileName = "/in/x.flv";
         E.Tasks.push_back(task);
       },
       2},
      {"a task gone behind the list's back", [](TScriptedEngine& E) { E.Tasks.clear(); }, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    List.ClearAll();
    ASSERT_TRUE(Add("/in/a.flv"));
    c.Disturb(Engine);
    const std::vector<TScriptedEngine::TTask> before = Engine.Tasks;
    LogLines.clear();
    EXPECT_FALSE(Add("/in/b.flv"));
    EXPECT_EQ(List.RowCount(), 1);
    EXPECT_EQ(List.OutputFiles().size(), 1u);
    EXPECT_EQ(List.OutputFolders().size(), 1u);
    // The task that was added for the refused row has been taken out again.
    ASSERT_EQ(Engine.Tasks.size(), before.size());
    for (const auto& task : Engine.Tasks) EXPECT_NE(task.FileName, "/in/b.flv");
    EXPECT_EQ(LogLines, (std::vector<std::string>{
                            "",
                            "***File open error: the engine listed the file as task " +
                                std::to_string(c.Returned) + " instead of 1.",
                            ""}));
  }
}

TEST_F(FileListModelTest, RemovingTheMiddleOfThreeRowsKeepsEverythingAligned) {
  ASSERT_TRUE(Add("/in/a.flv"));
  Dialog.PressFormatButton(TFormatGroup::Wmv);
  ASSERT_TRUE(Add("/in/b.flv"));
  Dialog.PressFormatButton(TFormatGroup::Mp3);
  ASSERT_TRUE(Add("/in/c.flv"));

  EXPECT_FALSE(List.RemoveVideo(1).has_value());
  ASSERT_EQ(List.RowCount(), 2);
  ASSERT_EQ(Engine.Tasks.size(), 2u);
  EXPECT_EQ(Engine.Tasks[1].FileName, "/in/c.flv");
  EXPECT_EQ(List.Row(1)->File, " c.flv");
  EXPECT_EQ(List.FileData(1)->InputOptions.FileName, "/in/c.flv");
  EXPECT_EQ(List.FileData(1)->FormatButton, "bMP3");
  EXPECT_EQ(List.OutputFiles()[1].FileName, "/out/c.mp3");
  EXPECT_EQ(List.OutputFolders().size(), 2u);
  EXPECT_TRUE(List.Commands().Convert);

  List.RemoveRow(0);
  List.RemoveRow(0);
  EXPECT_EQ(List.RowCount(), 0);
  EXPECT_FALSE(List.Commands().RemoveVideo);
  EXPECT_FALSE(List.Commands().ClearAll);
  EXPECT_FALSE(List.Commands().Convert);
}

TEST_F(FileListModelTest, BadRemovalsChangeNothing) {
  const auto message = List.RemoveVideo(-1);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->Text, "Select the video.");
  EXPECT_FALSE(List.RemoveVideo(0).has_value());  // no rows: nothing to do

  ASSERT_TRUE(Add("/in/a.flv"));
  EXPECT_FALSE(List.RemoveRow(1));
  EXPECT_FALSE(List.RemoveRow(-3));
  // A task the engine will not give up keeps its row.
  Engine.Working = true;
  EXPECT_FALSE(List.RemoveRow(0));
  EXPECT_EQ(List.RowCount(), 1);
  EXPECT_EQ(Engine.Tasks.size(), 1u);
  EXPECT_EQ(LogLines.back(), "Cannot RemoveTask while working.");
}

TEST_F(FileListModelTest, ClearAllEmptiesEverything) {
  ASSERT_TRUE(Add("/in/a.flv"));
  ASSERT_TRUE(Add("/in/b.flv"));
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
  LogLines.clear();

  Dialog.PressFormatButton(TFormatGroup::Mp4);
  Dialog.SelectFormat(3);
  TProbedSource probed;
  probed.FileName = "/in/b.flv";
  EXPECT_TRUE(List.StoreEditedOptions(1, TranslateInputOptions(Dialog, probed),
                                      TranslateOutputOptions(Dialog, probed, "/other/"), Dialog));
  EXPECT_EQ(List.OutputFiles()[1].FileName, "/other/b_psp.mp4");
  EXPECT_EQ(List.OutputFolders()[1], "/other/");
  EXPECT_EQ(List.FileData(1)->OutputOptions.FileFormat, "psp");
  EXPECT_EQ(List.FileData(1)->FormatButton, "bMp4");
  EXPECT_EQ(List.FileData(1)->FormatIndex, 3);
  // The grid row and the engine task stay as they were.
  EXPECT_EQ(List.Row(1)->Output, "b.avi");
  EXPECT_EQ(Engine.Tasks.size(), 2u);
  EXPECT_EQ(List.OutputFiles()[0].FileName, "/out/a.avi");
  EXPECT_EQ(LogLines, (std::vector<std::string>{"", "***File has been edited to convert list.", ""}));

  EXPECT_FALSE(List.StoreEditedOptions(2, {}, {}, Dialog));
}

TEST_F(FileListModelTest, EditRowPlaysConvertedRowsAndEditsOthers) {
  TTempFolder out;
  List.SetOutputFolder(out.Path());
  ASSERT_TRUE(Add("/in/a.flv"));
  ASSERT_TRUE(Add("/in/b.flv"));

  TEditRowAction action = List.EditRowAction(1);
  EXPECT_EQ(action.Kind, TEditRowAction::Edit);
  EXPECT_EQ(action.Row, 1);
  EXPECT_EQ(List.EditRowAction(-1).Kind, TEditRowAction::Nothing);
  EXPECT_EQ(List.EditRowAction(5).Kind, TEditRowAction::Nothing);

  // Convert, finish the second file, end the run.
  TSettingsValues settings;
  TConversionRun run(List, Engine, settings);
  ASSERT_TRUE(run.Convert());
  EXPECT_EQ(List.EditRowAction(0).Kind, TEditRowAction::Nothing);  // converting
  run.TerminateEvent({1, true, false, "", {}});
  run.TerminateEvent({-1, true, false, "", {}});
  out.Touch("b.avi");

  action = List.EditRowAction(1);
  EXPECT_EQ(action.Kind, TEditRowAction::Play);
  EXPECT_EQ(action.FileToPlay, out.Path() + "b.avi");
  // Without a selection the last row is looked at, but nothing is played.
  EXPECT_EQ(List.EditRowAction(-1).Kind, TEditRowAction::Nothing);
  EXPECT_EQ(List.PlayOutputVideo(7), out.Path() + "b.avi");  // beyond the list: the last row
  // An unconverted row cannot be edited once the engine's tasks are gone.
  EXPECT_EQ(List.EditRowAction(0).Kind, TEditRowAction::Nothing);
  EXPECT_FALSE(List.PlayOutputVideo(0).has_value());
}

TEST_F(FileListModelTest, PopupMenuFollowsTheCommands) {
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
  EXPECT_FALSE(menu.PlayOutputVideo);

  TSettingsValues settings;
  TConversionRun run(List, Engine, settings);
  ASSERT_TRUE(run.Convert());
  EXPECT_FALSE(List.HelpMenu().Settings);
  EXPECT_FALSE(List.HelpMenu().About);
  menu = List.PopupMenu(0);
  EXPECT_FALSE(menu.AddVideo);
  EXPECT_FALSE(menu.ConversionSettings);
  run.TerminateEvent({0, true, false, "", {}});
  run.TerminateEvent({-1, true, false, "", {}});
  EXPECT_TRUE(List.PopupMenu(-1).PlayOutputVideo);
  EXPECT_TRUE(List.HelpMenu().Settings);
}

TEST_F(FileListModelTest, OpenOutputFolder) {
  TTempFolder out;
  List.SetOutputFolder(out.Path());
  EXPECT_EQ(List.OpenOutputFolder(-1).Message->Text, "Select the video.");
  EXPECT_EQ(List.OpenOutputFolder(0).Folder, "");  // no rows
  Engine.NextDuration = 0;
  TProbedSource probed;
  probed.FileName = "/in/a.flv";
  ASSERT_TRUE(List.AddFileRow({}, TranslateOutputOptions(Dialog, probed, "/not/there/"), Dialog, probed));
  probed.FileName = "/in/b.flv";
  ASSERT_TRUE(List.AddFileRow({}, TranslateOutputOptions(Dialog, probed, out.Path()), Dialog, probed));
  EXPECT_EQ(List.OpenOutputFolder(0).Folder, "");  // the folder does not exist
  EXPECT_EQ(List.OpenOutputFolder(1).Folder, out.Path());
  EXPECT_FALSE(List.OpenOutputFolder(1).Message.has_value());
  EXPECT_EQ(List.OpenOutputFolder(9).Folder, out.Path());  // beyond the list: the last row
}

TEST_F(FileListModelTest, OutputFolderRules) {
  EXPECT_EQ(List.OutputFolder(), "");
  List.DialogAccepted("/media/in/clip.flv");
  EXPECT_EQ(List.OutputFolder(), "/media/in/");
  List.DialogAccepted("/elsewhere/x.flv");
  EXPECT_EQ(List.OutputFolder(), "/media/in/");

  const auto refused = List.ChooseOutputFolder("/media/cdrom", true);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->Text, "Output folder cannot be located in CD-ROM.");
  EXPECT_EQ(refused->Caption, "Trevalo");
  EXPECT_EQ(refused->Icon, TMessageIcon::Information);
  EXPECT_EQ(List.OutputFolder(), "/media/in/");
  EXPECT_FALSE(List.ChooseOutputFolder("/data/videos", false).has_value());
  EXPECT_EQ(List.OutputFolder(), "/data/videos/");

  TTempFolder home;
  TFileListModel fresh(Engine, nullptr);
  fresh.SetOutputFolder("   ");
  fresh.EnsureOutputFolder(home.Path() + "VideoOutput/");
  EXPECT_EQ(fresh.OutputFolder(), home.Path() + "VideoOutput/");
  EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "VideoOutput"));
  // A folder that cannot be created is still shown.
  const std::string blocked = home.Touch("file") + "/VideoOutput/";
  TFileListModel other(Engine, nullptr);
  other.EnsureOutputFolder(blocked);
  EXPECT_EQ(other.OutputFolder(), blocked);
}

TEST(DropRules, OneItem) {
  TTempFolder in;
  const std::string flv = in.Touch("clip.FLV");
  const std::string avi = in.Touch("movie.avi");
  TDropPlan plan = PlanDrop({flv}, false);
  EXPECT_FALSE(plan.ShowDialog);
  ASSERT_EQ(plan.Steps.size(), 1u);
  EXPECT_EQ(plan.Steps[0].FileToAdd, flv);

  plan = PlanDrop({avi}, false);
  ASSERT_TRUE(plan.Message.has_value());
  EXPECT_EQ(plan.Message->Text, "Not supported file!");
  EXPECT_TRUE(plan.Steps.empty());

  for (const std::string& ignored : {in.Path() + "missing.flv", in.MakeFolder("dir.flv")}) {
    plan = PlanDrop({ignored}, false);
    EXPECT_FALSE(plan.Message.has_value());
    EXPECT_TRUE(plan.Steps.empty());
  }
  EXPECT_TRUE(PlanDrop({flv}, true).Steps.empty());  // ignored during a run
}

TEST(DropRules, SeveralItemsStopAtTheFirstThatIsNotAFile) {
  TTempFolder in;
  const std::string a = in.Touch("a.flv");
  const std::string b = in.Touch("b.txt");
  const std::string c = in.Touch("c.Swf");
  const std::string folder = in.MakeFolder("folder");
  const std::string d = in.Touch("d.f4v");
  const TDropPlan plan = PlanDrop({a, b, c, folder, d}, false);
  EXPECT_TRUE(plan.ShowDialog);
  ASSERT_EQ(plan.Steps.size(), 3u);
  EXPECT_EQ(plan.Steps[0].FileToAdd, a);
  EXPECT_EQ(plan.Steps[1].FileToAdd, "");
  EXPECT_EQ(plan.Steps[1].LogLine, "Not supported file: b.txt");
  EXPECT_EQ(plan.Steps[2].FileToAdd, c);
  EXPECT_TRUE(PlanDrop({}, false).Steps.empty());
}

TEST(DropRules, AcceptedExtensions) {
  for (const char* name : {"/x/a.flv", "/x/a.F4V", "/x/a.f4a", "/x/a.swf", "/x/a.b.FlV"})
    EXPECT_TRUE(IsAcceptedSourceFile(name)) << name;
  for (const char* name : {"/x/a.mp4", "/x/flv", "/x.flv/a", "/x/a.flv.bak", "/x/a."})
    EXPECT_FALSE(IsAcceptedSourceFile(name)) << name;
}

TEST(ApplicationErrorHandler, AddsAPeriodUnlessTheTextAlreadyEndsInOne) {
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
  EXPECT_EQ(ApplicationErrorBox("x", true, false)->Icon, TMessageIcon::Warning);
  EXPECT_FALSE(ApplicationErrorBox("Disk full", true, true).has_value());
}

}  // namespace
}  // namespace trevalo::model
