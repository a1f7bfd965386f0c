// Bad input and hostile files: clear errors, no crash, nothing left open or
// locked, and no file read but the one named.
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "probe/ProbeSupport.h"
#include "probe/AVProbe.h"
#include "ffmpeg/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::Fixture;

// Shares ProbeTest's library loading and log capture.
class ProbeSafetyTest : public test::ProbeTest {};

// Reads the whole file as binary. A missing file yields an empty string.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A fixed seed makes each case's bytes the same on every run, so a failure can be reproduced. Each
// byte is the low 8 bits of one generator output.
std::string RandomBytes(size_t Count, unsigned Seed) {
  std::mt19937 random(Seed);
  std::string bytes(Count, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

// True when another thread can take the codec lock (a probe must never keep it).
bool CodecLockIsFree() {
  // try_to_lock never blocks, so a lock held elsewhere yields false instead of a hang. get() waits
  // for the helper thread's answer.
  return std::async(std::launch::async, [] {
           std::unique_lock lock(CodecLock(), std::try_to_lock);
           return lock.owns_lock();
         }).get();
}

// A probe call on bad data may refuse with its own exception, and with nothing else.
template <typename Call>
void Refusable(Call&& Operation) {
  // Only FFmpegException is swallowed. Any other exception escapes and fails the test.
  try {
    Operation();
  } catch (const FFmpegException&) {
  }
}

// Whatever a probe can do with a file, so that every path runs on bad data.
void ExerciseEverything(TAVProbe& Probe) {
  // Each call is wrapped on its own, so one refusal does not skip the paths after it.
  TFileStreamInfo file;
  Refusable([&] { Probe.GetFileStreamInfo(file); });
  TAudioStreamInfo audio;
  Refusable([&] { Probe.GetAudioStreamInfo(-1, audio); });
  TVideoStreamInfo video;
  Refusable([&] { Probe.GetVideoStreamInfo(video); });
  TBitmap bitmap;
  Refusable([&] {
    // At most 200 frames, so a file that never ends cannot stall the test.
    for (int i = 0; i < 200 && Probe.DecodeNextFrame(); ++i) Probe.CopyToBitmap(bitmap);
  });
  // A backward seek to 500000 into data that may not reach it.
  Refusable([&] { Probe.Seek(AVSEEK_FLAG_BACKWARD, 500000); });
  Refusable([&] {
    if (Probe.DecodeNextFrame()) Probe.CopyToBitmap(bitmap);
  });
  // A negative target exercises an out-of-range seek, followed by decoding from wherever that left
  // the probe.
  Refusable([&] { Probe.Seek(0, -5); });
  Refusable([&] { Probe.DecodeNextFrame(); });
}

TEST_F(ProbeSafetyTest, BadInputGivesClearErrorsAndLeavesNothingOpenOrLocked) {
  test::TTempFolder dir;
  const std::string good = ReadFile(Fixture("sorenson_mp3.flv"));
  const std::string h264 = ReadFile(Fixture("video.f4v"));
  // The cut lengths below assume a file of some size. substr clamps a cut longer than the file to
  // the whole file.
  ASSERT_GT(good.size(), 50000u);
  struct TCase {
    std::string Name;
    std::string Bytes;
  };
  std::vector<TCase> cases = {
      {"zero.flv", ""},
      {"random.flv", RandomBytes(4096, 1)},
      {"random.jpg", RandomBytes(4096, 2)},
      {"random.mp4", RandomBytes(65536, 3)},
      {"flv_named.mp4", good},
      {"mp4_named.flv", h264},
      {"mp4_without_end.f4v", h264.substr(0, h264.size() / 2)},
      {"noise_after_header.flv", good.substr(0, 400) + RandomBytes(20000, 4)},
  };
  // Prefixes of growing length, from inside the header to deep into the packets.
  for (size_t cut : {3u, 9u, 13u, 100u, 200u, 1000u, 3000u, 20000u, 60000u})
    cases.push_back({"cut" + std::to_string(cut) + ".flv", good.substr(0, cut)});
  // Damage in the middle of an intact file.
  std::string damaged = good;
  // XORs every 997th byte from offset 5000 on, leaving the header intact.
  for (size_t i = 5000; i < damaged.size(); i += 997) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  cases.push_back({"damaged.flv", damaged});

  TAVProbe warmUp;  // the first use of the libraries may keep files of its own open
  ASSERT_NO_THROW(warmUp.LoadFile(Fixture("sorenson_mp3.flv")));
  // Done before any baseline count, so descriptors the libraries keep after first use are not
  // charged to a case.
  warmUp.Close();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File(c.Name);
    WriteFile(path, c.Bytes);
    // Taken after the file was written, so only descriptors the probe opens count.
    const int filesBefore = test::OpenFileCount();
    {
      TAVProbe probe;
      const std::string refused = test::ErrorOf([&] { probe.LoadFile(path); });
      // Some damaged inputs still open, and then every probe path must run on them. Inputs that
      // cannot open must be refused with a "path: " prefix.
      if (probe.Loaded()) {
        ExerciseEverything(probe);
        probe.Close();
      } else {
        EXPECT_EQ(refused.rfind(path + ": ", 0), 0u) << refused;
      }
      // No descriptor may remain, whether the load was refused or the file was closed.
      EXPECT_EQ(test::OpenFileCount(), filesBefore);
      EXPECT_TRUE(CodecLockIsFree());
      // A failed probe can be used again at once.
      EXPECT_NO_THROW(probe.LoadFile(Fixture("video_only.flv")));
    }
    // Checked again after destruction, which must close the video_only.flv loaded just above.
    EXPECT_EQ(test::OpenFileCount(), filesBefore);
  }
}

TEST_F(ProbeSafetyTest, NamesThatAreNoMediaFileFailCleanly) {
  test::TTempFolder dir;
  // A directory, a file in a missing folder and an empty name. Even the empty name must give the
  // "name: reason" form.
  const std::pair<std::string, std::string> cases[] = {{dir.Dir(), "Is a directory"},
                                                       {dir.File("no_such_folder/x.flv"), "No such file or directory"},
                                                       {"", "No such file or directory"}};
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    const int filesBefore = test::OpenFileCount();
    TAVProbe probe;
    EXPECT_EQ(test::ErrorOf([&] { probe.LoadFile(name); }), name + ": " + reason);
    EXPECT_FALSE(probe.Loaded());
    EXPECT_EQ(test::OpenFileCount(), filesBefore);
  }
}

TEST_F(ProbeSafetyTest, PlaylistsCannotMakeTheLibraryOpenOtherFiles) {
  test::TTempFolder dir;
  // A segment that the library reads well on its own.
  const std::string segment = dir.File("segment.ts");
  ASSERT_TRUE(test::RunFFmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v mpeg2video -f mpegts " +
                              segment));
  {
    TAVProbe probe;
    ASSERT_NO_THROW(probe.LoadFile(segment));
  }
  const std::string absoluteList = dir.File("absolute.m3u8");
  // Names the segment by absolute path with a file: prefix.
  WriteFile(absoluteList, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:" + segment + "\n#EXT-X-ENDLIST\n");
  const std::string relativeList = dir.File("relative.m3u8");
  // Names the segment relative to the playlist's folder.
  WriteFile(relativeList, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsegment.ts\n#EXT-X-ENDLIST\n");
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), dir.File("part.flv"));
  const std::string concatList = dir.File("list.ffconcat");
  // A concat list pointing at a valid FLV copied beside it.
  WriteFile(concatList, "ffconcat version 1.0\nfile part.flv\n");
  const std::string networkList = dir.File("network.m3u8");
  // Points at port 9 on the loopback address, so no real service is contacted.
  WriteFile(networkList,
            "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/segment.ts\n#EXT-X-ENDLIST\n");

  // Every list must be refused with its own path as prefix and leave no descriptor open.
  for (const auto& list : {absoluteList, relativeList, concatList, networkList}) {
    SCOPED_TRACE(list);
    const int filesBefore = test::OpenFileCount();
    TAVProbe probe;
    const std::string refused = test::ErrorOf([&] { probe.LoadFile(list); });
    // Prints the stream count if a list did open, to show what was read.
    EXPECT_FALSE(probe.Loaded()) << "streams: " << probe.StreamCount();
    EXPECT_EQ(refused.rfind(list + ": ", 0), 0u) << refused;
    EXPECT_EQ(test::OpenFileCount(), filesBefore);
  }
}

}  // namespace
}  // namespace trevalo
