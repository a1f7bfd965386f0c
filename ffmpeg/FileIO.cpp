#include "ffmpeg/FileIO.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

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

// What a temporary name adds to its stem: "." + six characters + ".part".
constexpr char kTemporaryEnding[] = ".part";
constexpr size_t kRandomLength = 6;
constexpr size_t kTemporaryAddition = 1 + kRandomLength + sizeof(kTemporaryEnding) - 1;

bool IsRandomSuffix(const std::string& Text) {
  if (Text.size() != kRandomLength) return false;
  for (const char c : Text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The folder part of a name (up to and including its last slash) and the rest.
std::pair<std::string, std::string> SplitFolder(const std::string& Name) {
  const size_t slash = Name.find_last_of('/');
  if (slash == std::string::npos) return {std::string(), Name};
  return {Name.substr(0, slash + 1), Name.substr(slash + 1)};
}

bool DenotesOpenFile(int Fd, const std::string& Name) {
  struct stat open {}, named {};
  return ::fstat(Fd, &open) == 0 && ::lstat(Name.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Removes one temporary file when nobody holds its lock.
bool RemoveIfAbandoned(const std::string& Name) {
  const int fd = ::open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Locked by us, it is nobody's: its writer is gone. The name must still
  // denote the file locked, or another cleaner was quicker.
  const bool abandoned = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         DenotesOpenFile(fd, Name);
  const bool removed = abandoned && ::unlink(Name.c_str()) == 0;
  ::close(fd);
  return removed;
}

// The folder of a name to the disk, so that a rename in it survives a power cut.
void SyncFolderOf(const std::string& Name) {
  const std::string folder = SplitFolder(Name).first;
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the new file the permissions and owner of the file it replaces.
void TakeOverRights(int Fd, const std::string& Replaced) {
  struct stat old {};
  if (::lstat(Replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  // The owner first: a change of owner clears the set-id bits that the mode may then restore.
  if (::fchown(Fd, old.st_uid, old.st_gid) != 0) (void)::fchown(Fd, static_cast<uid_t>(-1), old.st_gid);
  (void)::fchmod(Fd, old.st_mode & 07777);
}

// Moves From to To only when no entry stands at To.
int MoveToFreeName(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return SystemError();
  // A file system without that kind of rename: a link is made only at a free name as well.
  if (::link(From.c_str(), To.c_str()) != 0) return SystemError();
  ::unlink(From.c_str());
  return 0;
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
  // The file is made later; whether it can be is known now.
  const std::string folder = SplitFolder(finalName).first;
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
    Error = SystemError();
    return nullptr;
  }
  auto file = std::make_unique<TFileIO>(TKey{}, -1, std::string());
  file->FFinalName = finalName;
  if (!file->AttachContext(true)) {
    Error = AVERROR(ENOMEM);
    return nullptr;
  }
  Error = 0;
  return file;
}

bool TFileIO::EnsureCreated() {
  if (FFd >= 0) return true;
  if (FFinalName.empty() || !FFileName.empty() || FFailure != 0) {
    RecordFailure(AVERROR(EIO));
    return false;
  }
  // What runs that were killed left of this name goes first.
  RemoveAbandonedTemporaries(FFinalName);
  const std::string stem = TemporaryStem(FFinalName);
  // A fresh name each time: O_EXCL never opens a file that is there already,
  // nor follows a link planted under the name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + "." + RandomSuffix() + kTemporaryEnding;
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      RecordFailure(SystemError());
      return false;
    }
    // Held until the file is committed or removed; a file system without
    // locks leaves it unlocked, and no cleaner can lock it either. Another
    // run's cleaner may have taken the file before the lock: then the name no
    // longer denotes it, and a new name is drawn.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (!DenotesOpenFile(fd, name)) {
      ::close(fd);
      continue;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0) FIdentity = {info.st_dev, info.st_ino};
    FFd = fd;
    FFileName = name;
    return true;
  }
  RecordFailure(AVERROR(EEXIST));
  return false;
}

int TFileIO::Commit(TCommitMode Mode, const std::string& FinalName) {
  if (FFinalName.empty()) return AVERROR(EINVAL);
  const std::string target = FinalName.empty() ? FFinalName : LocalFileName(FinalName);
  // On the disk before it gets its name: a power cut must not leave an empty
  // or partial file under the final name of an output reported done.
  if (FContext && FContext->write_flag) {
    ff::avio_flush(FContext);
    if (FContext->error < 0) RecordFailure(FContext->error);
  }
  int result = FFailure;
  if (result == 0 && EnsureCreated() && ::fsync(FFd) != 0) RecordFailure(SystemError());
  if (result == 0) result = FFailure;
  if (result == 0) {
    if (Mode == TCommitMode::Replace) {
      TakeOverRights(FFd, target);
      if (::rename(FFileName.c_str(), target.c_str()) != 0) result = SystemError();
    } else {
      result = MoveToFreeName(FFileName, target);
      // Taken: the file stays as it is, open and locked, for another name.
      if (result == AVERROR(EEXIST)) return result;
    }
  }
  if (result != 0) {
    Close();
    if (!FFileName.empty()) ::unlink(FFileName.c_str());
    FFinalName.clear();
    return result;
  }
  SyncFolderOf(target);
  // Written and flushed above: what closing may still say changes nothing on disk.
  Close();
  FFileName = target;
  FFinalName.clear();
  return 0;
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
  // A temporary file that was never committed is of no use to anybody: what
  // it still buffers is dropped, and it is removed while still locked, so that
  // no other run takes it for abandoned first.
  if (!FFinalName.empty()) {
    if (FContext) {
      ff::av_freep(&FContext->buffer);
      ff::avio_context_free(&FContext);
    }
    if (!FFileName.empty()) ::unlink(FFileName.c_str());
  }
  Close();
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
  if (FFd < 0 && !FFinalName.empty() && !EnsureCreated()) return FFailure;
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
  if (FFd < 0 && !FFinalName.empty() && !EnsureCreated()) return FFailure;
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

std::string TemporaryStem(const std::string& FinalName) {
  auto [folder, leaf] = SplitFolder(LocalFileName(FinalName));
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const size_t longest = limit > static_cast<long>(kTemporaryAddition) ? static_cast<size_t>(limit) : 255;
  const size_t room = longest - kTemporaryAddition;
  if (leaf.size() > room) {
    // Not inside a UTF-8 sequence: the shortened name stays valid text.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) --cut;
    leaf.resize(cut);
  }
  return folder + leaf;
}

int RemoveAbandonedTemporaries(const std::string& FinalName) {
  const auto [folder, stem] = SplitFolder(TemporaryStem(FinalName));
  if (stem.empty()) return 0;
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string leaf = it->path().filename().string();
    // Exactly stem + "." + six characters + ".part": nothing of another name.
    if (leaf.size() != stem.size() + kTemporaryAddition || leaf.compare(0, stem.size(), stem) != 0 ||
        leaf[stem.size()] != '.' || !leaf.ends_with(kTemporaryEnding) ||
        !IsRandomSuffix(leaf.substr(stem.size() + 1, kRandomLength)))
      continue;
    if (RemoveIfAbandoned(folder + leaf)) ++removed;
  }
  return removed;
}

}  // namespace trevalo
