#include "ffmpeg/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trevalo {

namespace {

constexpr size_t kUnicodePrefixLength = sizeof(kUnicodeUrlPrefix) - 1;

// Protocols whose URLs name something on the network, not a local file.
// "pipe:" is not among them: a local name must never reach the standard
// streams, and only names of these forms are handed to the library's own
// protocols.
constexpr const char* kNetworkPrefixes[] = {"gopher", "http", "rtp", "tcp", "udp"};

constexpr int kIOBufferSize = 32768;

int ReadCallback(void* Opaque, uint8_t* Buffer, int Size) { return static_cast<TFileIO*>(Opaque)->Read(Buffer, Size); }

int WriteCallback(void* Opaque, uint8_t* Buffer, int Size) {
  return static_cast<TFileIO*>(Opaque)->Write(Buffer, Size);
}

int64_t SeekCallback(void* Opaque, int64_t Offset, int Whence) {
  return static_cast<TFileIO*>(Opaque)->Seek(Offset, Whence);
}

// The file name inside a "unicode:utf8:" URL, or the text itself.
std::string LocalFileName(const std::string& NameOrUrl) {
  return IsUnicodeUrl(NameOrUrl) ? NameOrUrl.substr(kUnicodePrefixLength) : NameOrUrl;
}

int OpenFlags(int Flags) {
  if ((Flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE) return O_RDWR | O_CREAT | O_TRUNC;
  if (Flags & AVIO_FLAG_WRITE) return O_WRONLY | O_CREAT | O_TRUNC;
  return O_RDONLY;
}

}  // namespace

bool IsNetworkUrl(const std::string& Name) {
  const size_t colon = Name.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = Name.substr(0, colon);
  for (const char* prefix : kNetworkPrefixes)
    if (scheme == prefix) return true;
  return false;
}

bool IsUnicodeUrl(const std::string& Url) {
  return Url.size() > kUnicodePrefixLength && Url.compare(0, kUnicodePrefixLength, kUnicodeUrlPrefix) == 0;
}

std::string FileNameToUrl(const std::string& FileName) {
  if (FileName.empty() || IsNetworkUrl(FileName)) return FileName;
  return kUnicodeUrlPrefix + FileName;
}

std::string UrlToFileName(const std::string& Url) { return LocalFileName(Url); }

TFileIO::TFileIO(TKey, int Fd, std::string FileName) : FFd(Fd), FFileName(std::move(FileName)) {}

std::unique_ptr<TFileIO> TFileIO::Open(const std::string& NameOrUrl, int Flags, int& Error) {
  Error = AVERROR(ENOENT);
  const std::string name = LocalFileName(NameOrUrl);
  if (name.empty()) return nullptr;
  const int openFlags = OpenFlags(Flags);
  int fd;
  // Without O_NONBLOCK a named pipe would block the caller until some writer came.
  do {
    fd = ::open(name.c_str(), openFlags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  auto file = std::make_unique<TFileIO>(TKey{}, fd, name);
  // A directory opens for reading on POSIX but holds no media; media to read is a regular file.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return nullptr;
  if (openFlags == O_RDONLY && !S_ISREG(info.st_mode)) return nullptr;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) return nullptr;
  if (!file->AttachContext(openFlags != O_RDONLY)) {
    Error = AVERROR(ENOMEM);
    return nullptr;
  }
  Error = 0;
  return file;
}

AVIOContext* TFileIO::OpenDetached(const std::string& NameOrUrl, int Flags, int& Error) {
  std::unique_ptr<TFileIO> file = Open(NameOrUrl, Flags, Error);
  return file ? file.release()->Context() : nullptr;
}

int TFileIO::CloseDetached(AVIOContext* Context) {
  if (!Context) return 0;
  // The context's opaque pointer is the file that owns it.
  std::unique_ptr<TFileIO> file(static_cast<TFileIO*>(Context->opaque));
  return file->Close();
}

bool TFileIO::AttachContext(bool Writable) {
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kIOBufferSize));
  if (!buffer) return false;
  FContext = ff::avio_alloc_context(buffer, kIOBufferSize, Writable ? 1 : 0, this, Writable ? nullptr : ReadCallback,
                                    Writable ? WriteCallback : nullptr, SeekCallback);
  if (!FContext) {
    ff::av_free(buffer);
    return false;
  }
  return true;
}

TFileIO::~TFileIO() { Close(); }

int TFileIO::Close() {
  bool failed = false;
  if (FContext) {
    if (FContext->write_flag) {
      ff::avio_flush(FContext);
      failed = FContext->error < 0;
    }
    // The context may have replaced its buffer; free the one it holds now.
    ff::av_freep(&FContext->buffer);
    ff::avio_context_free(&FContext);
  }
  if (FFd >= 0) {
    if (::close(FFd) != 0) failed = true;
    FFd = -1;
  }
  failed = failed || FWriteFailed;
  FWriteFailed = false;
  return failed ? AVERROR(EIO) : 0;
}

int TFileIO::Read(uint8_t* Buffer, int Size) {
  if (FFd < 0 || Size < 0) return AVERROR(EIO);
  ssize_t count;
  do {
    count = ::read(FFd, Buffer, static_cast<size_t>(Size));
  } while (count < 0 && errno == EINTR);
  if (count < 0) return AVERROR(EIO);
  if (count == 0 && Size > 0) return AVERROR_EOF;
  return static_cast<int>(count);
}

int TFileIO::Write(const uint8_t* Buffer, int Size) {
  if (FFd < 0 || Size < 0) {
    FWriteFailed = true;
    return AVERROR(EIO);
  }
  // A short write is not a failure: write the rest.
  size_t done = 0;
  while (done < static_cast<size_t>(Size)) {
    const ssize_t count = ::write(FFd, Buffer + done, static_cast<size_t>(Size) - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      FWriteFailed = true;
      return AVERROR(EIO);
    }
    done += static_cast<size_t>(count);
  }
  return Size;
}

int64_t TFileIO::Seek(int64_t Offset, int Whence) {
  if (FFd < 0) return AVERROR(EBADF);
  if (Whence & AVSEEK_SIZE) {
    struct stat info {};
    if (::fstat(FFd, &info) != 0) return AVERROR(errno);
    return static_cast<int64_t>(info.st_size);
  }
  Whence &= ~AVSEEK_FORCE;
  if (Whence != SEEK_SET && Whence != SEEK_CUR && Whence != SEEK_END) return AVERROR(EINVAL);
  const off_t position = ::lseek(FFd, static_cast<off_t>(Offset), Whence);
  if (position < 0) return AVERROR(errno);
  return static_cast<int64_t>(position);
}

}  // namespace trevalo
