/*
 * Checks the file protocol layer that the library's I/O goes through. It covers how names become
 * URLs and back, the system's reason when a name is not a usable file, and temporary ".part" files
 * that appear at the final name only on commit. It also covers removing temporaries that killed
 * runs left behind, offsets past 32 bits, and opening media under names that look like library
 * protocols. Small helpers read and write whole files, change the working folder for a scope,
 * create a filled temporary, and count streams through a custom I/O context.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ffmpeg/LibraryNames.h"
#include "ffmpeg/PictureConverter.h"
#include "ffmpeg/FileIO.h"
#include "common/TestSupport.h"

namespace trevalo {
namespace {

namespace fs = std::filesystem;
using test::FixturePath;
using test::TLibraryTest;
using test::TTempFolder;

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the file or truncates it before writing.
void WriteAll(const std::string& File, const std::string& Text) { std::ofstream(File, std::ios::binary) << Text; }

// Runs the test body inside a folder, so that relative names resolve there.
class TWorkingFolder {
 public:
  // The working folder is process-wide, so the change holds for everything until this object is
  // destroyed.
  explicit TWorkingFolder(const fs::path& Folder) : FOld(fs::current_path()) { fs::current_path(Folder); }
  ~TWorkingFolder() { fs::current_path(FOld); }

 private:
  fs::path FOld;
};

TEST(FileNames, LocalNamesGetTheUnicodeFormAndNetworkUrlsPass) {
  struct TCase {
    const char* Name;
    const char* Url;
  };
  // Only the listed network prefixes pass unchanged, and the match is case-sensitive. Every other
  // name, even one that reads as a library protocol or already carries the prefix, gets the
  // prefix. An empty name stays empty.
  const TCase cases[] = {
      {"/tmp/a.flv", "unicode:utf8:/tmp/a.flv"},
      {"видео.flv", "unicode:utf8:видео.flv"},
      {"C:\\Video\\a.flv", "unicode:utf8:C:\\Video\\a.flv"},  // a drive letter is no protocol
      {"http://host/видео.flv", "http://host/видео.flv"},
      {"tcp://127.0.0.1:1234", "tcp://127.0.0.1:1234"},
      {"udp://127.0.0.1:1234", "udp://127.0.0.1:1234"},
      {"rtp://127.0.0.1:1234", "rtp://127.0.0.1:1234"},
      {"gopher://host/a", "gopher://host/a"},
      {"HTTP://host/a.flv", "unicode:utf8:HTTP://host/a.flv"},  // prefixes compare case-sensitively
      {"https://host/a.flv", "unicode:utf8:https://host/a.flv"},
      // Library protocols that would open something other than the named file.
      {"concat:a.flv|b.flv", "unicode:utf8:concat:a.flv|b.flv"},
      {"subfile,,start,0,end,100,,:a.flv", "unicode:utf8:subfile,,start,0,end,100,,:a.flv"},
      {"pipe:0", "unicode:utf8:pipe:0"},
      {"file:a.flv", "unicode:utf8:file:a.flv"},
      {"unicode:utf8:a.flv", "unicode:utf8:unicode:utf8:a.flv"},
      {"", ""},
  };
  // Each name must also survive the round trip back to the same file name.
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameToUrl(c.Name), c.Url) << c.Name;
    EXPECT_EQ(UrlToFileName(FileNameToUrl(c.Name)), c.Name) << c.Name;
  }
  // A bare prefix with nothing after it is no unicode URL, so it converts back unchanged.
  EXPECT_FALSE(IsUnicodeUrl("unicode:utf8:"));
  EXPECT_EQ(UrlToFileName("unicode:utf8:"), "unicode:utf8:");
  EXPECT_TRUE(IsUnicodeUrl("unicode:utf8:a"));
  EXPECT_EQ(UrlToFileName("unicode:utf8:a"), "a");
}

class FileProtocolTest : public TLibraryTest {
 protected:
  TTempFolder Folder;
};

TEST_F(FileProtocolTest, NamesThatAreNoFileGiveTheSystemsReason) {
  struct TCase {
    std::string Name;
    int Flags;
    int Error;
  };
  const std::string pipe = Folder.File("pipe.flv");
  // A FIFO is no regular file, so opening it must fail with kErrorNotRegularFile instead of
  // blocking on the pipe.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const TCase cases[] = {
      {Folder.File("missing.flv"), AVIO_FLAG_READ, AVERROR(ENOENT)},
      {Folder.File("no/such/folder/out.flv"), AVIO_FLAG_WRITE, AVERROR(ENOENT)},
      {Folder.File("no/such/folder/out.flv"), AVIO_FLAG_READ_WRITE, AVERROR(ENOENT)},
      {Folder.Dir(), AVIO_FLAG_READ, AVERROR(EISDIR)},  // a folder is no media file
      {pipe, AVIO_FLAG_READ, kErrorNotRegularFile},
      {"", AVIO_FLAG_READ, AVERROR(ENOENT)},
  };
  for (const auto& c : cases) {
    int error = 0;
    // Both ways of opening must fail alike and give the same error code.
    EXPECT_FALSE(TFileIO::Open(FileNameToUrl(c.Name), c.Flags, error)) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
    EXPECT_EQ(TFileIO::OpenDetached(FileNameToUrl(c.Name), c.Flags, error), nullptr) << c.Name;
  }
  int error = 0;
  TFileIO::Open(FileNameToUrl(Folder.File("missing.flv")), AVIO_FLAG_READ, error);
  EXPECT_EQ(FormatErrorText("missing.flv", error), "missing.flv: No such file or directory");
  // The failed write into a missing folder created no folder on the way.
  EXPECT_FALSE(fs::exists(Folder.File("no")));
  EXPECT_EQ(FormatErrorText("f", AVERROR(EISDIR)), "f: Is a directory");
  EXPECT_EQ(FormatErrorText("f", kErrorNotRegularFile), "f: Not a regular file");
}

// Entries of a folder other than the given ones.
std::vector<std::string> OtherEntries(const std::string& Dir, const std::set<std::string>& Known) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir))
    if (!Known.count(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  return names;
}

std::unique_ptr<TFileIO> WrittenTemporary(const std::string& Final, const std::string& Text) {
  // Starts at -1, so a call that never sets the code shows up in the failure message.
  int error = -1;
  std::unique_ptr<TFileIO> file = TFileIO::CreateTemporary(FileNameToUrl(Final), error);
  EXPECT_TRUE(file) << error;
  if (!file) return nullptr;
  ff::avio_write(file->Context(), reinterpret_cast<const unsigned char*>(Text.data()), static_cast<int>(Text.size()));
  // The flush puts the bytes into the temporary file on disk, so callers can read the file or
  // commit it straight away.
  ff::avio_flush(file->Context());
  return file;
}

TEST_F(FileProtocolTest, TemporaryFilesReplaceTheFinalNameOnlyWhenCommitted) {
  const std::string final = Folder.File("out.bin");
  WriteAll(final, "old");
  // The run without commit comes first, so the final file still holds "old" when the committing
  // run starts.
  for (const bool commit : {false, true}) {
    int error = -1;
    std::unique_ptr<TFileIO> file = TFileIO::CreateTemporary(FileNameToUrl(final), error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, 0);
    // Nothing is on disk before the first byte: a queued output leaves no file.
    EXPECT_EQ(OtherEntries(Folder.Dir(), {"out.bin"}).size(), 0u);
    ff::avio_write(file->Context(), reinterpret_cast<const unsigned char*>("new"), 3);
    ff::avio_flush(file->Context());
    const std::string temporary = file->FileName();
    // The temporary is named after the final file, with a dot after it and ".part" at the end.
    EXPECT_EQ(temporary.rfind(final + ".", 0), 0u);
    EXPECT_TRUE(temporary.ends_with(".part"));
    EXPECT_TRUE(fs::exists(temporary));
    if (commit) {
      EXPECT_EQ(file->Commit(), 0);
    } else {
      // Destroying the file without a commit removes the temporary and leaves the final name as it
      // was.
      file.reset();
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(ReadAll(final), commit ? "new" : "old");
  }
}

TEST_F(FileProtocolTest, ACommitWithoutReplacingTakesOnlyAFreeName) {
  const std::string final = Folder.File("out.bin");
  const std::string dangling = Folder.File("link.bin");
  ASSERT_EQ(symlink(Folder.File("nowhere").c_str(), dangling.c_str()), 0);
  WriteAll(final, "other run");
  for (const std::string& taken : {final, dangling}) {
    std::unique_ptr<TFileIO> file = WrittenTemporary(taken, "mine");
    ASSERT_TRUE(file);
    const std::string temporary = file->FileName();
    // The name counts as taken even when it is only a dangling symlink; the commit fails with
    // EEXIST.
    EXPECT_EQ(file->Commit(TFileIO::TCommitMode::NoReplace), AVERROR(EEXIST)) << taken;
    // The file waits, whole, for another name; what stands at the name is untouched.
    EXPECT_EQ(ReadAll(temporary), "mine");
    const std::string other = Folder.File("free_(1).bin");
    // A second commit with another URL still works after the refused one.
    EXPECT_EQ(file->Commit(TFileIO::TCommitMode::NoReplace, FileNameToUrl(other)), 0);
    EXPECT_EQ(ReadAll(other), "mine");
    EXPECT_FALSE(fs::exists(temporary));
    fs::remove(other);
  }
  EXPECT_EQ(ReadAll(final), "other run");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(fs::read_symlink(dangling), Folder.File("nowhere"));
}

TEST_F(FileProtocolTest, AReplacedFileKeepsItsPermissions) {
  const std::string final = Folder.File("private.bin");
  WriteAll(final, "old");
  ASSERT_EQ(chmod(final.c_str(), 0600), 0);
  std::unique_ptr<TFileIO> file = WrittenTemporary(final, "new");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->Commit(TFileIO::TCommitMode::Replace), 0);
  struct stat info {};
  ASSERT_EQ(stat(final.c_str(), &info), 0);
  // The mask keeps the permission and special bits and drops the file type, so the replaced file
  // must still be 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadAll(final), "new");
}

// Only names made of the final name, a dot, six letters or digits and ".part" are removed.
// Symlinks are kept, and so is a file locked by anyone, our own live temporary included.
TEST_F(FileProtocolTest, OnlyAbandonedTemporaryFilesOfTheNameAreRemoved) {
  const std::string final = Folder.File("clip.avi");
  std::unique_ptr<TFileIO> writing = WrittenTemporary(final, "being written");
  ASSERT_TRUE(writing);
  const std::string live = fs::path(writing->FileName()).filename().string();
  // Left by runs that were killed, and names that only look alike.
  const std::set<std::string> others = {"clip.avi.a1B2c3.part.bak", "clip.avi.abcdefg.part", "clip.avi.ab-def.part",
                                        "xclip.avi.Zz9Yy8.part", "clip.avi", "clip.avi.Zz9Yy8.tmp"};
  for (const std::string& name : others) WriteAll(Folder.File(name), "keep");
  WriteAll(Folder.File("clip.avi.Zz9Yy8.part"), "abandoned");
  WriteAll(Folder.File("clip.avi.Q0w9e8.part"), "abandoned");
  ASSERT_EQ(symlink(Folder.File("clip.avi").c_str(), Folder.File("clip.avi.Link00.part").c_str()), 0);
  // A file that another process holds counts as being written, like ours.
  const int held = open(Folder.File("clip.avi.Held00.part").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  // Of all the entries, only Zz9Yy8 and Q0w9e8 match, are plain files and are not locked, so the
  // count is 2.
  EXPECT_EQ(RemoveAbandonedTemporaries(final), 2);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(Folder.Dir())) left.insert(entry.path().filename().string());
  std::set<std::string> expected = others;
  expected.insert({live, "clip.avi.Link00.part", "clip.avi.Held00.part"});
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadAll(writing->FileName()), "being written");
  close(held);
  // Once the lock is gone Held00 is removed, which gives 1; the live temporary stays.
  EXPECT_EQ(RemoveAbandonedTemporaries(final), 1);
}

TEST_F(FileProtocolTest, TemporaryNamesOfTheLongestNamesStayWithinTheLimit) {
  // For 255 bytes: 251 bytes before ".avi" take 125 two-byte characters, one 'a' and then ".avi".
  // For 244 bytes no 'a' is needed.
  for (const size_t length : {size_t{244}, size_t{250}, size_t{255}}) {
    // Two-byte characters, so that the cut must not split one.
    std::string leaf;
    while (leaf.size() + 2 <= length - 4) leaf += "ж";
    while (leaf.size() < length - 4) leaf += "a";
    leaf += ".avi";
    ASSERT_EQ(leaf.size(), length);
    const std::string final = Folder.File(leaf);
    std::unique_ptr<TFileIO> file = WrittenTemporary(final, "long");
    ASSERT_TRUE(file) << length;
    const std::string temporary = fs::path(file->FileName()).filename().string();
    // 255 bytes is the usual limit for a single file name.
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_TRUE(temporary.ends_with(".part"));
    // The stem is a prefix of the full name and stands in for it in the temporary's name when the
    // full name would not fit.
    EXPECT_EQ(leaf.rfind(TemporaryStem(leaf), 0), 0u);
    ASSERT_EQ(file->Commit(), 0) << length;
    EXPECT_EQ(ReadAll(final), "long");
    // A later run finds what a killed run left under the shortened name.
    WriteAll(Folder.File(TemporaryStem(leaf) + ".Zz9Yy8.part"), "abandoned");
    EXPECT_EQ(RemoveAbandonedTemporaries(final), 1) << length;
  }
}

TEST_F(FileProtocolTest, WritingCreatesOrTruncates) {
  for (const int flags : {AVIO_FLAG_WRITE, AVIO_FLAG_READ_WRITE}) {
    const std::string existing = Folder.File("existing.bin");
    const std::string created = Folder.File("created.bin");
    WriteAll(existing, "an older and much longer content");
    fs::remove(created);
    for (const std::string& name : {existing, created}) {
      int error = -1;
      std::unique_ptr<TFileIO> file = TFileIO::Open(FileNameToUrl(name), flags, error);
      ASSERT_TRUE(file) << name;
      EXPECT_EQ(error, 0);
      // The file is already empty after opening, even for the existing longer file, before
      // anything is written.
      EXPECT_EQ(fs::file_size(name), 0u) << name;  // truncated on open, before any write
      ff::avio_write(file->Context(), reinterpret_cast<const unsigned char*>("new"), 3);
      EXPECT_EQ(file->Close(), 0);
      EXPECT_EQ(ReadAll(name), "new") << name;
    }
  }
}

TEST_F(FileProtocolTest, FailedWritesAreReportedByClose) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  int error = 0;
  std::unique_ptr<TFileIO> file = TFileIO::Open(FileNameToUrl("/dev/full"), AVIO_FLAG_WRITE, error);
  ASSERT_TRUE(file);
  const std::vector<unsigned char> data(100000, 'x');
  ff::avio_write(file->Context(), data.data(), static_cast<int>(data.size()));
  // Writing to /dev/full fails with ENOSPC, and Close returns that failure.
  EXPECT_EQ(file->Close(), AVERROR(ENOSPC));  // the system's reason
  EXPECT_EQ(file->Close(), 0);  // already closed: nothing left to report

  const uint8_t byte = 1;
  // After closing, writes get EIO and seeks fail.
  EXPECT_EQ(file->Write(&byte, 1), AVERROR(EIO));  // a closed file takes nothing
  EXPECT_LT(file->Seek(0, SEEK_SET), 0);
}

TEST_F(FileProtocolTest, SeeksAndSizesBeyondFourGiB) {
  const std::string name = Folder.File("sparse.bin");
  // 5 GiB plus 3 bytes; ftruncate makes a sparse file, so no 5 GiB are written.
  constexpr int64_t kSize = (int64_t{5} << 30) + 3;
  // The mark lies past 4 GiB, beyond any 32-bit offset.
  constexpr int64_t kMark = (int64_t{4} << 30) + 1000;
  {
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ASSERT_EQ(::pwrite(fd, "MARK", 4, kMark), 4);
    ASSERT_EQ(::pwrite(fd, "END", 3, kSize - 3), 3);
    ::close(fd);
  }
  int error = 0;
  std::unique_ptr<TFileIO> file = TFileIO::Open(FileNameToUrl(name), AVIO_FLAG_READ, error);
  ASSERT_TRUE(file);
  // AVSEEK_SIZE asks for the size without moving the position.
  EXPECT_EQ(file->Seek(0, AVSEEK_SIZE), kSize);
  EXPECT_EQ(ff::avio_size(file->Context()), kSize);

  AVIOContext* context = file->Context();
  ASSERT_EQ(ff::avio_seek(context, kMark, SEEK_SET), kMark);
  unsigned char mark[4] = {};
  ASSERT_EQ(ff::avio_read(context, mark, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mark), 4), "MARK");

  // The raw callbacks: positions past 32 bits, the end of the file, bad requests.
  EXPECT_EQ(file->Seek(-3, SEEK_END), kSize - 3);
  uint8_t tail[8] = {};
  EXPECT_EQ(file->Read(tail, sizeof tail), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 3), "END");
  // The three bytes were the last ones, so the next read gives AVERROR_EOF.
  EXPECT_EQ(file->Read(tail, sizeof tail), AVERROR_EOF);
  EXPECT_EQ(file->Seek(kMark, SEEK_SET | AVSEEK_FORCE), kMark);
  EXPECT_EQ(file->Seek(4, SEEK_CUR), kMark + 4);
  // Whence 7 is no valid mode and is refused.
  EXPECT_LT(file->Seek(0, 7), 0);
  EXPECT_LT(file->Seek(-10, SEEK_SET), 0);
  // Both refused seeks left the position at kMark + 4.
  EXPECT_EQ(file->Seek(0, SEEK_CUR), kMark + 4);  // a refused seek moves nothing
}

// Opens a media file through the protocol and the library; the number of streams or -1.
int StreamCountThroughProtocol(const std::string& Name, std::string& OpenedName) {
  // The same URL serves as the opening and as the name given to the library; with custom I/O the
  // library reads through pb and does not open the URL itself.
  const std::string url = FileNameToUrl(Name);
  int error = 0;
  std::unique_ptr<TFileIO> io = TFileIO::Open(url, AVIO_FLAG_READ, error);
  if (!io) return -1;
  OpenedName = io->FileName();
  AVFormatContext* opening = ff::avformat_alloc_context();
  opening->pb = io->Context();
  opening->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context itself, so returning here does not leak it.
  if (ff::avformat_open_input(&opening, url.c_str(), nullptr, nullptr) < 0) return -1;
  // Declared after io, so it is destroyed first and the format context closes before the I/O it
  // reads from.
  TInputFormatContextPtr input(opening);
  if (ff::avformat_find_stream_info(input.get(), nullptr) < 0) return -1;
  return static_cast<int>(input->nb_streams);
}

TEST_F(FileProtocolTest, EveryNameOpensTheFileItNames) {
  // Two one-stream files that a protocol in the name could reach instead.
  fs::copy_file(FixturePath("video_only.flv"), Folder.File("a.flv"));
  fs::copy_file(FixturePath("audio_only.flv"), Folder.File("b.flv"));
  // The copies hold one stream each and the named files hold two, so a count of 2 shows that the
  // literal file was opened.
  const std::string names[] = {
      "видео: тест №1.flv", "concat:a.flv|b.flv", "subfile,,start,0,end,3000,,:a.flv", "pipe:0",
      "file:a.flv",         "unicode:utf8:b.flv", "HTTP:a.flv",
  };
  // Relative names, and the a.flv and b.flv they could reach, resolve inside the temp folder.
  TWorkingFolder inside(Folder.Path());
  for (const std::string& name : names) {
    fs::copy_file(FixturePath("sorenson_mp3.flv"), name);
    std::string opened;
    EXPECT_EQ(StreamCountThroughProtocol(name, opened), 2) << name;
    EXPECT_EQ(opened, name);
  }
}

TEST_F(FileProtocolTest, LongNamesHaveNoLimit) {
  fs::path path = Folder.Path();
  // Ten levels of 200 identical letters each, so the full path is long while each single name
  // stays under the limit.
  for (int level = 0; level < 10; ++level) path /= std::string(200, static_cast<char>('a' + level));
  std::string leaf;
  for (int i = 0; i < 120; ++i) leaf += "ж";  // 240 bytes, near the limit of one name
  path /= leaf + ".flv";
  const std::string name = path.string();
  // The URL is checked to be longer than 2047 bytes before it is opened.
  ASSERT_GT(FileNameToUrl(name).size(), 2047u);
  fs::create_directories(path.parent_path());

  int error = 0;
  std::unique_ptr<TFileIO> writer = TFileIO::Open(FileNameToUrl(name), AVIO_FLAG_WRITE, error);
  ASSERT_TRUE(writer) << error;
  ff::avio_write(writer->Context(), reinterpret_cast<const unsigned char*>("long"), 4);
  ASSERT_EQ(writer->Close(), 0);

  AVIOContext* reader = TFileIO::OpenDetached(FileNameToUrl(name), AVIO_FLAG_READ, error);
  ASSERT_NE(reader, nullptr);
  unsigned char text[8] = {};
  EXPECT_EQ(ff::avio_read(reader, text, sizeof text), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 4), "long");
  EXPECT_EQ(TFileIO::CloseDetached(reader), 0);
  // Closing a null context is accepted and returns 0.
  EXPECT_EQ(TFileIO::CloseDetached(nullptr), 0);
  EXPECT_EQ(UrlToFileName(FileNameToUrl(name)), name);
}

}  // namespace
}  // namespace trevalo
