#include "ffmpeg/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "ffmpeg/LibraryNames.h"

namespace trevalo {

namespace {

constexpr size_t kUnicodePrefixLength = sizeof(kUnicodeUrlPrefix) - 1;

// Protocols whose URLs name something on the network, not a local file.
// "pipe:" is not among them: a local name must never reach the standard
// streams, and only names of these forms are handed to the library's own
// protocols.
constexpr const char* kNetworkPrefixes[] = {"gopher", "http", "rtp", "tcp", "udp"};

constexpr int kIOBufferSize = 32768;
// Muxers ask for a flush after every packet; an output gathers this much
// before it writes, as the library's own file protocol does.
constexpr int kWriteBufferSize = 262144;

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

// The library's code for the system's last error.
int SystemError() { return AVERROR(errno ? errno : EIO); }

// Six characters that make a temporary name unlikely to be taken.
std::string RandomSuffix() {
  static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kCharacters - 2);
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kCharacters[pick(generator)];
  return suffix;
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

std::optional<TFileIdentity> FileIdentity(const std::string& NameOrUrl) {
  if (IsNetworkUrl(NameOrUrl)) return std::nullopt;
  const std::string name = LocalFileName(NameOrUrl);
  struct stat info {};
  if (name.empty() || ::stat(name.c_str(), &info) != 0) return std::nullopt;
  return TFileIdentity{info.st_dev, info.st_ino};
}

TFilePlace FilePlace(const std::string& NameOrUrl) {
  TFilePlace place;
  place.File = FileIdentity(NameOrUrl);
  if (place.File || IsNetworkUrl(NameOrUrl)) return place;
  const std::string name = LocalFileName(NameOrUrl);
  const size_t slash = name.find_last_of('/');
  place.Leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  place.Folder = FileIdentity(slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash)));
  return place;
}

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
  if (fd < 0) {
    Error = SystemError();
    return nullptr;
  }
  auto file = std::make_unique<TFileIO>(TKey{}, fd, name);
  // A directory opens for reading on POSIX but holds no media; media to read is a regular file.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    Error = SystemError();
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    Error = AVERROR(EISDIR);
    return nullptr;
  }
  if (openFlags == O_RDONLY && !S_ISREG(info.st_mode)) {
    Error = kErrorNotRegularFile;
    return nullptr;
  }
  file->FIdentity = {info.st_dev, info.st_ino};
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    Error = SystemError();
    return nullptr;
  }
  if (!file->AttachContext(openFlags != O_RDONLY)) {
    Error = AVERROR(ENOMEM);
    return nullptr;
  }
  Error = 0;
  return file;
}

std::unique_ptr<TFileIO> TFileIO::CreateTemporary(const std::string& FinalName, int& Error) {
  Error = AVERROR(ENOENT);
  const std::string finalName = LocalFileName(FinalName);
  if (finalName.empty()) return nullptr;
  // A fresh name each time: O_EXCL never opens a file that is there already,
  // nor follows a link planted under the name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = finalName + "." + RandomSuffix() + ".part";
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      Error = SystemError();
      return nullptr;
    }
    auto file = std::make_unique<TFileIO>(TKey{}, fd, name);
    file->FFinalName = finalName;
    struct stat info {};
    if (::fstat(fd, &info) == 0) file->FIdentity = {info.st_dev, info.st_ino};
    if (!file->AttachContext(true)) {
      Error = AVERROR(ENOMEM);
      return nullptr;  // the destructor removes the file
    }
    Error = 0;
    return file;
  }
  Error = AVERROR(EEXIST);
  return nullptr;
}

int TFileIO::Commit() {
  if (FFinalName.empty()) return AVERROR(EINVAL);
  int result = Close();
  if (result == 0 && ::rename(FFileName.c_str(), FFinalName.c_str()) != 0) result = SystemError();
  if (result != 0) {
    ::unlink(FFileName.c_str());
  } else {
    FFileName = FFinalName;
  }
  FFinalName.clear();
  return result;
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
  const int size = Writable ? kWriteBufferSize : kIOBufferSize;
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(size));
  if (!buffer) return false;
  FContext = ff::avio_alloc_context(buffer, size, Writable ? 1 : 0, this, Writable ? nullptr : ReadCallback,
                                    Writable ? WriteCallback : nullptr, SeekCallback);
  if (!FContext) {
    ff::av_free(buffer);
    return false;
  }
  if (Writable) FContext->min_packet_size = size;
  return true;
}

TFileIO::~TFileIO() {
  Close();
  // A temporary file that was never committed is of no use to anybody.
  if (!FFinalName.empty()) ::unlink(FFileName.c_str());
}

void TFileIO::RecordFailure(int Error) {
  if (FFailure == 0) FFailure = Error;
}

int TFileIO::Close() {
  if (FContext) {
    if (FContext->write_flag) {
      ff::avio_flush(FContext);
      if (FContext->error < 0) RecordFailure(FContext->error);
    }
    // The context may have replaced its buffer; free the one it holds now.
    ff::av_freep(&FContext->buffer);
    ff::avio_context_free(&FContext);
  }
  if (FFd >= 0) {
    if (::close(FFd) != 0) RecordFailure(SystemError());
    FFd = -1;
  }
  const int failure = FFailure;
  FFailure = 0;
  return failure;
}

int TFileIO::Read(uint8_t* Buffer, int Size) {
  if (FFd < 0 || Size < 0) return AVERROR(EIO);
  ssize_t count;
  do {
    count = ::read(FFd, Buffer, static_cast<size_t>(Size));
  } while (count < 0 && errno == EINTR);
  if (count < 0) return SystemError();
  if (count == 0 && Size > 0) return AVERROR_EOF;
  return static_cast<int>(count);
}

int TFileIO::Write(const uint8_t* Buffer, int Size) {
  if (FFd < 0 || Size < 0) {
    RecordFailure(AVERROR(EIO));
    return AVERROR(EIO);
  }
  // A short write is not a failure: write the rest.
  size_t done = 0;
  while (done < static_cast<size_t>(Size)) {
    const ssize_t count = ::write(FFd, Buffer + done, static_cast<size_t>(Size) - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? SystemError() : AVERROR(EIO);
      RecordFailure(error);
      return error;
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
