// The engine's own 24-bit picture: BGR byte order, rows top to bottom,
// each row padded to a multiple of 4 bytes. The windows wrap it in a QImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trevalo {

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int Width, int Height) { SetSize(Width, Height); }

  void SetSize(int Width, int Height) {
    if (Width < 0) Width = 0;
    if (Height < 0) Height = 0;
    FWidth = Width;
    FHeight = Height;
    FStride = (Width * 3 + 3) & ~3;
    FPixels.assign(static_cast<size_t>(FStride) * static_cast<size_t>(Height), 0);
  }
  void Fill(uint8_t B, uint8_t G, uint8_t R) {
    for (int y = 0; y < FHeight; ++y) {
      uint8_t* row = ScanLine(y);
      for (int x = 0; x < FWidth; ++x) {
        row[x * 3] = B;
        row[x * 3 + 1] = G;
        row[x * 3 + 2] = R;
      }
    }
  }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Stride() const { return FStride; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  uint8_t* ScanLine(int Row) { return FPixels.data() + static_cast<size_t>(Row) * FStride; }
  const uint8_t* ScanLine(int Row) const { return FPixels.data() + static_cast<size_t>(Row) * FStride; }
  uint8_t* Bits() { return FPixels.data(); }
  const uint8_t* Bits() const { return FPixels.data(); }

 private:
  int FWidth = 0;
  int FHeight = 0;
  int FStride = 0;
  std::vector<uint8_t> FPixels;
};

}  // namespace trevalo
