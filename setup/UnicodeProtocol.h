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

#include "engine/FFmpegApi.h"

namespace trevalo {

// The name to hand to the library for a file name: "unicode:utf8:" + name for
// a local file, the name itself for a URL of a known network protocol.
std::string FileNameToUrl(const std::string& FileName);
// The reverse, for messages.
std::string UrlToFileName(const std::string& Url);
bool IsUnicodeUrl(const std::string& Url);
// True when the name begins with one of the network prefixes that pass unchanged.
bool IsNetworkUrl(const std::string& Name);

// One open file with its I/O context. Flags: AVIO_FLAG_READ, AVIO_FLAG_WRITE
// (creates or truncates) or AVIO_FLAG_READ_WRITE (creates or truncates).
class TFileIO {
 public:
  // The file named by a file name or a "unicode:utf8:" URL. On failure returns
  // null and sets Error to AVERROR(ENOENT).
  static std::unique_ptr<TFileIO> Open(const std::string& NameOrUrl, int Flags, int& Error);
  ~TFileIO();
  TFileIO(const TFileIO&) = delete;
  TFileIO& operator=(const TFileIO&) = delete;

  AVIOContext* Context() const { return FContext; }
  const std::string& FileName() const { return FFileName; }

  // The raw callbacks (also used by tests).
  int Read(uint8_t* Buffer, int Size);
  int Write(const uint8_t* Buffer, int Size);
  int64_t Seek(int64_t Offset, int Whence);  // AVSEEK_SIZE returns the 64-bit size

 private:
  TFileIO(int Fd, std::string FileName, bool Writable);
  int FFd = -1;
  std::string FFileName;
  AVIOContext* FContext = nullptr;
};

}  // namespace trevalo
