#include "base/FileContents.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

namespace trevalo {

namespace {

struct TFileCloser {
  void operator()(FILE* File) const { std::fclose(File); }
};

}  // namespace

int ReadFileToMemory(const std::string& FileName, std::vector<uint8_t>& Buffer) {
  std::unique_ptr<FILE, TFileCloser> file(std::fopen(FileName.c_str(), "rb"));
  if (!file) return -1;
  // Only a regular file has a size to read up to: a directory or a device
  // would report a meaningless one.
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return -1;
  try {
    Buffer.assign(static_cast<size_t>(size) + 1, 0);
  } catch (const std::bad_alloc&) {
    return -12;
  } catch (const std::length_error&) {
    return -12;
  }
  const size_t read = std::fread(Buffer.data(), 1, static_cast<size_t>(size), file.get());
  Buffer.resize(read + 1);  // the file may have shrunk meanwhile; the last byte stays the NUL
  Buffer[read] = 0;
  return 0;
}

}  // namespace trevalo
