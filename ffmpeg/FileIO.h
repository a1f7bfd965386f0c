// File names and the engine's own file protocol.
//
// Every local file is read and written through an I/O context of ours over the
// POSIX file calls, never through the library's protocols, so that no part of
// a file name ("concat:", "subfile,", "pipe:" ...) can make the library open
// something else. Names that begin with a known network prefix are URLs and
// pass to the library unchanged.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {

// The form in which the engine hands a local file name around: this prefix,
// then the name in UTF-8.
inline constexpr char kUnicodeUrlPrefix[] = "unicode:utf8:";

// The name to hand to the library for a file name: "unicode:utf8:" + name for
// a local file, the name itself for a URL of a known network protocol. An
// empty name stays empty.
std::string FileNameToUrl(const std::string& FileName);
// The reverse, for messages.
std::string UrlToFileName(const std::string& Url);
// True for "unicode:utf8:" followed by at least one byte.
bool IsUnicodeUrl(const std::string& Url);
// True when the name begins with one of the network prefixes that pass
// unchanged ("http:", "tcp:" ...; compared case-sensitively).
bool IsNetworkUrl(const std::string& Name);

// Which file a name denotes: the same device and inode is the same file,
// however the name is spelt (links, "./", "..").
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};
// The identity of the file a name or "unicode:utf8:" URL denotes (links
// followed); none when nothing of that name exists or it is a network URL.
std::optional<TFileIdentity> FileIdentity(const std::string& NameOrUrl);

// Where a name puts a file: the existing file's identity, or, while nothing
// stands there, the identity of its folder and the last part of the name. Two
// names with equal places denote the same file.
struct TFilePlace {
  std::optional<TFileIdentity> File;
  std::optional<TFileIdentity> Folder;
  std::string Leaf;
  bool operator==(const TFilePlace&) const = default;
};
TFilePlace FilePlace(const std::string& NameOrUrl);

// One open file with its I/O context. Flags: AVIO_FLAG_READ (the file must
// exist), AVIO_FLAG_WRITE or AVIO_FLAG_READ_WRITE (both create the file or
// truncate an existing one).
class TFileIO {
 public:
  // The file named by a file name or a "unicode:utf8:" URL. On failure returns
  // null and sets Error to the system's reason as a library code
  // (AVERROR(errno)); a folder gives AVERROR(EISDIR), and anything else that
  // is no regular file, when reading, kErrorNotRegularFile.
  static std::unique_ptr<TFileIO> Open(const std::string& NameOrUrl, int Flags, int& Error);
  // A new file for writing, under a temporary name in the folder of FinalName
  // (TemporaryStem(FinalName) + "." + six characters + ".part"), so that
  // whatever stands at FinalName stays untouched until Commit. The file itself
  // is made when the first byte is written (or at Commit), so that outputs of
  // tasks that wait leave nothing on disk; this call checks that the folder
  // takes new files. While the file is written its holder keeps a lock on it,
  // by which a later run tells an abandoned one (RemoveAbandonedTemporaries).
  // Destroyed without Commit, the object removes its temporary file. On
  // failure returns null with the system's reason in Error.
  static std::unique_ptr<TFileIO> CreateTemporary(const std::string& FinalName, int& Error);
  // The same as a bare context for the library's io_open hook: the context
  // owns its file and is released only by CloseDetached.
  static AVIOContext* OpenDetached(const std::string& NameOrUrl, int Flags, int& Error);
  // Closes a context made by OpenDetached (null is ignored); the result of Close.
  static int CloseDetached(AVIOContext* Context);
  ~TFileIO();
  TFileIO(const TFileIO&) = delete;
  TFileIO& operator=(const TFileIO&) = delete;

  // The context to set as the format context's pb. It must not outlive this
  // object, and a muxer must have written its trailer before Close.
  AVIOContext* Context() const { return FContext; }
  // The name of the file written or read (the temporary name until Commit).
  const std::string& FileName() const { return FFileName; }
  // The identity of the open file (of a temporary file once it is made).
  const TFileIdentity& Identity() const { return FIdentity; }
  // The name a temporary file will be committed under; empty for other files.
  const std::string& FinalName() const { return FFinalName; }

  // Flushes what the context still buffers and closes the file. 0 when every
  // write reached the file and the file closed, else the first failure's
  // system reason (AVERROR(errno)). Called by the destructor when not called
  // before.
  int Close();
  // A file from CreateTemporary: flushes it to the disk and puts it under
  // FinalName (empty: the name given at creation), then flushes the folder.
  // Replace: whatever stands there is replaced, and the new file takes its
  // permissions (and owner where the process may). NoReplace: only a free name
  // is taken; AVERROR(EEXIST) when any entry (a dangling link too) stands
  // there, and the file stays open under its temporary name for another try.
  // 0 on success; on any other failure the reason, and the temporary file is
  // removed.
  enum class TCommitMode { Replace, NoReplace };
  int Commit(TCommitMode Mode = TCommitMode::Replace, const std::string& FinalName = {});

  // The raw callbacks behind the context (also used by tests).
  // Bytes read, AVERROR_EOF at the end of the file, the system's reason on failure.
  int Read(uint8_t* Buffer, int Size);
  // Size on success, the system's reason on failure (AVERROR(ENOSPC) on a full disk).
  int Write(const uint8_t* Buffer, int Size);
  // SEEK_SET, SEEK_CUR, SEEK_END (AVSEEK_FORCE ignored): the new position;
  // AVSEEK_SIZE: the file size. A negative error code on failure.
  int64_t Seek(int64_t Offset, int Whence);

 private:
  struct TKey {};  // only Open makes one

 public:
  TFileIO(TKey, int Fd, std::string FileName);

 private:
  bool AttachContext(bool Writable);
  // Makes the temporary file on first use; false (with the failure recorded) when it cannot.
  bool EnsureCreated();
  void RecordFailure(int Error);
  int FFd = -1;
  std::string FFileName;
  std::string FFinalName;  // set for a temporary file until Commit
  TFileIdentity FIdentity;
  AVIOContext* FContext = nullptr;
  int FFailure = 0;  // the first write or close failure
};

// The leaf of FinalName shortened (at a character boundary) so that the
// temporary name built on it stays within the file system's limit of one name;
// with its folder.
std::string TemporaryStem(const std::string& FinalName);

// Removes the temporary files of FinalName that no writer holds any longer
// (left by a run that was killed); files still being written are locked and
// stay. Returns how many were removed.
int RemoveAbandonedTemporaries(const std::string& FinalName);

}  // namespace trevalo
