// CRC-32 throughput: our UpdateCrc against zlib's crc32 over the same
// buffers, fed in the pipeline's 2048-byte pieces and in one piece.
#include <stdio.h>
#include <time.h>
#include <zlib.h>

#include <vector>

#include "codec/crc32.h"

static double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

int main() {
  const size_t size = 64u << 20;
  std::vector<uint8_t> data(size);
  uint32_t x = 1;
  for (uint8_t &b : data) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
  MakeCrcTable();
  for (size_t piece : {(size_t)2048, size}) {
    double best[2] = {1e9, 1e9};
    uint32_t ours = 0, theirs = 0;
    for (int round = 0; round < 5; round++) {
      double t0 = Now();
      CrcRegister = 0xFFFFFFFFu;
      for (size_t at = 0; at < size; at += piece) UpdateCrc(&data[at], (uint32_t)piece);
      ours = ~CrcRegister;
      double t1 = Now();
      uLong c = crc32(0, nullptr, 0);
      for (size_t at = 0; at < size; at += piece) c = crc32(c, &data[at], (uInt)piece);
      theirs = (uint32_t)c;
      double t2 = Now();
      if (t1 - t0 < best[0]) best[0] = t1 - t0;
      if (t2 - t1 < best[1]) best[1] = t2 - t1;
    }
    double mb = size / 1048576.0;
    printf("pieces of %8zu: UpdateCrc %7.0f MB/s, zlib crc32 %7.0f MB/s, ratio %.2f%s\n", piece,
           mb / best[0], mb / best[1], best[1] / best[0], ours == theirs ? "" : "  MISMATCH");
    if (ours != theirs) return 1;
  }
  return 0;
}
