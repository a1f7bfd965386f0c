/* Reads the pack headers of an MPEG program stream (MPEG-1 or MPEG-2) and
   prints what a player's clock takes from them, one "name value" per line:
     packs         the number of pack headers
     first_scr     the first system clock reference, in seconds
     last_scr      the last one
     max_gap       the longest step between two clock references, in seconds
     mux_rate_min  the lowest rate a pack declares, in bit/s
     mux_rate_max  the highest
     bytes         the file's size
   Usage: pack-clock FILE */
#include <stdint.h>
#include <stdio.h>

static double ClockSeconds(const unsigned char* Pack, int Mpeg2) {
  const unsigned char* b = Pack + 4;
  uint64_t base;
  if (Mpeg2)
    base = (uint64_t)((b[0] >> 3) & 7) << 30 | (uint64_t)(b[0] & 3) << 28 | (uint64_t)b[1] << 20 |
           (uint64_t)(b[2] >> 3) << 15 | (uint64_t)(b[2] & 3) << 13 | (uint64_t)b[3] << 5 | (uint64_t)(b[4] >> 3);
  else
    base = (uint64_t)((b[0] >> 1) & 7) << 30 | (uint64_t)b[1] << 22 | (uint64_t)(b[2] >> 1) << 15 |
           (uint64_t)b[3] << 7 | (uint64_t)(b[4] >> 1);
  return (double)base / 90000.0;
}

/* The declared rate in bit/s: units of 50 bytes a second. */
static int64_t MuxRate(const unsigned char* Pack, int Mpeg2) {
  const unsigned char* b = Pack;
  int64_t units = Mpeg2 ? ((int64_t)b[10] << 14 | (int64_t)b[11] << 6 | b[12] >> 2)
                        : ((int64_t)(b[9] & 0x7f) << 15 | (int64_t)b[10] << 7 | b[11] >> 1);
  return units * 400;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pack-clock FILE\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (!file) {
    perror(argv[1]);
    return 2;
  }
  /* A sliding window over the file: a pack header is at most 14 bytes, plus stuffing. */
  unsigned char window[16];
  size_t filled = 0;
  int64_t bytes = 0, packs = 0, rateMin = 0, rateMax = 0;
  double first = 0, last = 0, maxGap = 0;
  int c;
  while ((c = fgetc(file)) != EOF) {
    ++bytes;
    if (filled == sizeof window) {
      for (size_t i = 1; i < sizeof window; ++i) window[i - 1] = window[i];
      --filled;
    }
    window[filled++] = (unsigned char)c;
    if (filled < sizeof window || window[0] || window[1] || window[2] != 1 || window[3] != 0xba) continue;
    const int mpeg2 = (window[4] & 0xc0) == 0x40;
    if (!mpeg2 && (window[4] & 0xf0) != 0x20) continue;
    const double scr = ClockSeconds(window, mpeg2);
    const int64_t rate = MuxRate(window, mpeg2);
    if (packs == 0) {
      first = scr;
      rateMin = rateMax = rate;
    } else {
      if (scr - last > maxGap) maxGap = scr - last;
      if (rate < rateMin) rateMin = rate;
      if (rate > rateMax) rateMax = rate;
    }
    last = scr;
    ++packs;
  }
  fclose(file);
  printf("packs %lld\nfirst_scr %.4f\nlast_scr %.4f\nmax_gap %.4f\nmux_rate_min %lld\nmux_rate_max %lld\nbytes %lld\n",
         (long long)packs, first, last, maxGap, (long long)rateMin, (long long)rateMax, (long long)bytes);
  return packs > 0 ? 0 : 1;
}
