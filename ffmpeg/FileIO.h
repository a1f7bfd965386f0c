// File names and the engine's own file protocol.
//
// Every local file is read and written through an I/O context of ours over the
// POSIX file calls, never through the library's protocols, so that no part of
// a file name ("concat:", "subfile,", "pipe:" ...) can make the library open
// something else. Names that begin with a known network prefix are URLs and
// pass to the library unchanged.
#pragma once

#include <cstdint>
#include <memory>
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

// One open file with its I/O context. Flags: AVIO_FLAG_READ (the file must
// exist), AVIO_FLAG_WRITE or AVIO_FLAG_READ_WRITE (both create the file or
// truncate an existing one).
class TFileIO {
 public:
  // The file named by a file name or a "unicode:utf8:" URL. On failure returns
  // null and sets Error to AVERROR(ENOENT), whatever the system's reason.
  static std::unique_ptr<TFileIO> Open(const std::string& NameOrUrl, int Flags, int& Error);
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
  const std::string& FileName() const { return FFileName; }

  // Flushes what the context still buffers and closes the file. 0 when every
  // write reached the file and the file closed, AVERROR(EIO) otherwise.
  // Called by the destructor when not called before.
  int Close();

  // The raw callbacks behind the context (also used by tests).
  // Bytes read, AVERROR_EOF at the end of the file, AVERROR(EIO) on failure.
  int Read(uint8_t* Buffer, int Size);
  // Size on success, AVERROR(EIO) on failure.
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
  int FFd = -1;
  std::string FFileName;
  AVIOContext* FContext = nullptr;
  bool FWriteFailed = false;
};

}  // namespace trevalo
