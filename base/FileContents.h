// Reading a small file (a preset, a statistics log) whole into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trevalo {

// Reads a whole regular file; the buffer ends with an extra NUL that its size
// counts. Returns 0, -1 (cannot open, or not a regular file) or -12 (no memory).
int ReadFileToMemory(const std::string& FileName, std::vector<uint8_t>& Buffer);

}  // namespace trevalo
