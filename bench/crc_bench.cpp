// CRC-32 throughput: our UpdateCrc (as it runs here, and with its table path
// alone) against libdeflate's and zlib's over the same 64 MiB, fed in the
// pipeline's 2048-byte pieces and in one piece.  The four take turns within each of 9 rounds, so a busy machine slows
// them alike; the figures are medians, the ratios medians of the rounds'
// ratios.  Built twice, as inflate_bench is: crc_bench with the host's
// release flags, crc_bench_stubflags with the engine built as the stub
// builds it.
#include <libdeflate.h>
#include <stdio.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "codec/crc32.h"

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

uint32_t Ours(const uint8_t *data, size_t size, size_t piece) {
  CrcRegister = 0xFFFFFFFFu;
  for (size_t at = 0; at < size; at += piece) UpdateCrc(data + at, (uint32_t)piece);
  return ~CrcRegister;
}

// The table path alone, as processors without a carry-less multiply (and the
// i686 stub) run it.
uint32_t OursTables(const uint8_t *data, size_t size, size_t piece) {
  bool carryless = CrcCarryless;
  CrcCarryless = false;
  uint32_t c = Ours(data, size, piece);
  CrcCarryless = carryless;
  return c;
}

uint32_t Libdeflate(const uint8_t *data, size_t size, size_t piece) {
  uint32_t c = 0;
  for (size_t at = 0; at < size; at += piece) c = libdeflate_crc32(c, data + at, piece);
  return c;
}

uint32_t Zlib(const uint8_t *data, size_t size, size_t piece) {
  uLong c = crc32(0, nullptr, 0);
  for (size_t at = 0; at < size; at += piece) c = crc32(c, data + at, (uInt)piece);
  return (uint32_t)c;
}

struct Contender {
  const char *name;
  uint32_t (*crc)(const uint8_t *, size_t, size_t);
};
const Contender Contenders[] = {
    {"UpdateCrc", Ours}, {"libdeflate", Libdeflate}, {"zlib", Zlib}, {"UpdateCrc tables", OursTables}};
const int kContenders = 4;

}  // namespace

int main() {
  const size_t size = 64u << 20;
  std::vector<uint8_t> data(size);
  uint32_t x = 1;
  for (uint8_t &b : data) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
  MakeCrcTable();
  for (size_t piece : {(size_t)2048, size}) {
    std::vector<double> speed[kContenders], ratio[kContenders], tablesRatio;
    uint32_t result[kContenders];
    for (int round = 0; round < 9; round++) {
      double seconds[kContenders];
      for (int c = 0; c < kContenders; c++) {
        double t0 = Now();
        result[c] = Contenders[c].crc(data.data(), size, piece);
        seconds[c] = Now() - t0;
      }
      for (int c = 0; c < kContenders; c++) {
        speed[c].push_back(size / 1048576.0 / seconds[c]);
        ratio[c].push_back(seconds[c] / seconds[0]);
      }
      tablesRatio.push_back(seconds[1] / seconds[3]);
    }
    printf("pieces of %8zu:", piece);
    for (int c = 0; c < kContenders; c++)
      printf(" %s %6.0f MB/s%s", Contenders[c].name, Median(speed[c]), c + 1 < kContenders ? "," : "\n");
    printf("  ours / libdeflate %.2f, ours / zlib %.2f; tables only / libdeflate %.2f\n",
           Median(ratio[1]), Median(ratio[2]), Median(tablesRatio));
    for (int c = 1; c < kContenders; c++)
      if (result[c] != result[0]) {
        printf("MISMATCH with %s\n", Contenders[c].name);
        return 1;
      }
  }
  return 0;
}
