// The component's probes: its own one for the caller, and the per-input probes
// of the tasks, which borrow the task's open input.
#include <filesystem>

#include "probe/ProbeSupport.h"
#include "probe/AVProbe.h"
#include "base/Exceptions.h"
#include "engine/FFmpegEngine.h"

namespace trevalo {
namespace {

using test::Fixture;

constexpr const char* kReadOnly = "file cannot be seeked, handle is readonly.";

class ProbeEngineTest : public test::ProbeTest {};

TEST_F(ProbeEngineTest, TaskProbeReadsTheTasksInputButRefusesToMoveIt) {
  TFFmpegEngine engine;
  const std::string path = Fixture("sorenson_mp3.flv");
  ASSERT_EQ(engine.AddTask(path, nullptr), 0) << engine.LastErrorMessage();
  TAVProbe* probe = engine.TaskProbe(0, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->Borrowed());
  EXPECT_EQ(probe->Context(), engine.Task(0).InputFile(0).Context.get());
  EXPECT_EQ(probe->FileName(), path);
  EXPECT_EQ(probe->StreamCount(), 2);
  EXPECT_EQ(probe->FirstVideoStream(), 1);
  EXPECT_EQ(probe->FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));
  TFileStreamInfo file;
  probe->GetFileStreamInfo(file);
  EXPECT_NEAR(static_cast<double>(file.Duration), 2000000.0, 30000.0);
  TVideoStreamInfo video;
  probe->GetVideoStreamInfo(video);
  EXPECT_EQ(video.Width, 320);

  const int64_t positionBefore = ff::avio_seek(probe->Context()->pb, 0, SEEK_CUR);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    try {
      if (step == 0) probe->DecodeNextFrame();
      if (step == 1) probe->Seek(AVSEEK_FLAG_BACKWARD, 0);
      if (step == 2) probe->SelectVideoStream(-1);
      ADD_FAILURE() << "no exception";
    } catch (const FFmpegException& e) {
      EXPECT_STREQ(e.what(), kReadOnly);
    }
  }
  EXPECT_TRUE(Logged(probe, llError, kReadOnly));
  EXPECT_EQ(ff::avio_seek(probe->Context()->pb, 0, SEEK_CUR), positionBefore);

  // Closing the probe leaves the task's input open.
  probe->Close();
  EXPECT_FALSE(probe->Loaded());
  ASSERT_EQ(engine.Task(0).InputCount(), 1);
  EXPECT_EQ(engine.Task(0).InputFile(0).Context->nb_streams, 2u);
}

TEST_F(ProbeEngineTest, TaskProbeLetsGoOfAnInputTheSessionHasFreed) {
  TFFmpegEngine engine;
  ASSERT_EQ(engine.AddTask(Fixture("video_only.flv"), nullptr), 0) << engine.LastErrorMessage();
  ASSERT_TRUE(engine.TaskProbe(0, 0)->Loaded());
  engine.Task(0).FreeSession();  // what the end of a run does
  TAVProbe* probe = engine.TaskProbe(0, 0);
  EXPECT_FALSE(probe->Loaded());
  TFileStreamInfo file;
  try {
    probe->GetFileStreamInfo(file);
    ADD_FAILURE() << "no exception";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "file not loaded.");
  }
  EXPECT_EQ(file.Duration, -1);
}

TEST_F(ProbeEngineTest, TaskProbesExistPerInputSlot) {
  TFFmpegEngine engine;
  ASSERT_EQ(engine.AddTask(Fixture("audio_only.flv"), nullptr), 0) << engine.LastErrorMessage();
  TAVProbe* second = engine.TaskProbe(0, 1);  // a slot without input: an empty probe
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->Loaded());
  EXPECT_EQ(engine.TaskProbe(0, 1), second);
  EXPECT_EQ(engine.TaskProbe(0, engine.MaxFilesPerTask), nullptr);
  EXPECT_EQ(engine.TaskProbe(0, -1), nullptr);
  EXPECT_THROW(engine.TaskProbe(1, 0), std::out_of_range);
  // A failed AddTask leaves no task and no probe behind.
  EXPECT_EQ(engine.AddTask(Fixture("empty.flv"), nullptr), -1);
  EXPECT_EQ(engine.TaskCount(), 1);
}

TEST_F(ProbeEngineTest, ComponentProbeServesTheCallersOwnFiles) {
  TFFmpegEngine engine;
  TAVProbe& probe = engine.Probe();
  EXPECT_EQ(&probe, &engine.Probe());
  ASSERT_NO_THROW(probe.LoadFile(Fixture("h264_aac.flv")));
  EXPECT_FALSE(probe.Borrowed());
  ASSERT_TRUE(probe.DecodeNextFrame());
  TBitmap bitmap;
  EXPECT_TRUE(probe.CopyToBitmap(bitmap));
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_EQ(engine.TaskCount(), 0);
  // The engine is destroyed with the file still loaded: the sanitizer's leak
  // report tells when anything of it stays behind.
}

}  // namespace
}  // namespace trevalo
