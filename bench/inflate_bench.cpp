// Decoding speed: our decoder through InflateToMemory against
// libdeflate, ISA-L's igzip and zlib decoding whole buffers (whole input,
// whole output, one call), ISA-L streaming as an extractor streams (64 KiB
// of input and 64 KiB of output at a time, copied out), and zlib fed 2 KiB
// of input and 2 KiB of output at a time.  ISA-L is taken where its
// library was found when the bench was built.
//
//   inflate_bench [--cpu] [--mixed FILE] [--mb N] [--text-mb N] [--random-mb N]
//                 [--corpus-mb N] [--runs N]
//
// Workloads, all raw deflate at level 6 made by zlib: one large file of
// mixed content (FILE, or N MB, default 100, made of text and binaries from
// /usr, runs and random bytes); text (the text files of /usr/share/doc, up to
// --text-mb, default 30); incompressible bytes, stored and coded as literals
// (--random-mb each, default 30); and
// a corpus of real files (everything under /usr/share/doc and files of
// /usr/lib up to --corpus-mb, default 150), each its own stream.  The
// decoders take turns within each of --runs rounds (default 5), so a busy
// machine slows them alike; each figure is the median, in MB/s of decoded
// output, and each ratio the median of the rounds' ratios.  Every decoder's
// output is checked once against the input.  A measurement, not a test.
//
// Built twice: inflate_bench with the host's release flags, and
// inflate_bench_stubflags with the engine built as the stub builds it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <libdeflate.h>
#include <zlib.h>
#ifdef OSTREL_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/inflate.h"
#include "extract/pipeline.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace fs = std::filesystem;

namespace {

struct Item {
  std::string plain, packed;
};

std::string ReadAll(const fs::path &p, size_t limit = SIZE_MAX) {
  std::ifstream in(p, std::ios::binary);
  std::string s;
  char buffer[65536];
  while (s.size() < limit && in.read(buffer, sizeof buffer).gcount() > 0)
    s.append(buffer, (size_t)in.gcount());
  if (s.size() > limit) s.resize(limit);
  return s;
}

// Regular files under root, in a fixed order, up to `budget` bytes.
std::vector<fs::path> FilesUnder(const char *root, uint64_t budget) {
  std::vector<fs::path> all;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                           error), end;
       it != end; it.increment(error)) {
    if (error) break;
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    all.push_back(it->path());
  }
  std::sort(all.begin(), all.end());
  std::vector<fs::path> chosen;
  uint64_t total = 0;
  for (const fs::path &p : all) {
    uint64_t size = fs::file_size(p, error);
    if (error || size > (64u << 20)) continue;
    if (total + size > budget) break;
    total += size;
    chosen.push_back(p);
  }
  return chosen;
}

// Text and binaries from /usr in pieces of up to 1 MiB, with runs and random
// bytes between them, like a large real file.
std::string MixedContent(size_t mb) {
  std::vector<std::string> parts;
  for (const char *root : {"/usr/share/doc", "/usr/bin"})
    for (const fs::path &p : FilesUnder(root, 60u << 20))
      if (parts.size() < 400) {
        std::string s = ReadAll(p, 1u << 20);
        if (s.size() > 4096) parts.push_back(s);
      }
  std::mt19937 random(7);
  std::string out;
  size_t want = mb << 20;
  for (size_t i = 0; out.size() < want; i++) {
    if (i % 8 == 3) {
      for (int k = 0; k < 1 << 18; k++) out += (char)random();
    } else if (i % 8 == 6) {
      for (int k = 0; k < 200; k++) out.append(1 + random() % 2000, (char)(random() % 3));
    } else if (!parts.empty()) {
      out += parts[(i * 7) % parts.size()];
    }
  }
  out.resize(want);
  return out;
}

std::string Deflate(const std::string &in) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = (Bytef *)in.data();
  z.avail_in = (uInt)in.size();
  z.next_out = (Bytef *)&out[0];
  z.avail_out = (uInt)out.size();
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each decoder writes item i's output to destination and returns its size.
size_t Ours(const Item &item, uint8_t *destination, size_t capacity) {
  uint32_t produced = 0;
  int r = InflateToMemory((const uint8_t *)item.packed.data(), (uint32_t)item.packed.size(),
                          destination, (uint32_t)capacity, &produced);
  if (r != 0) abort();
  return produced;
}

z_stream Z;
libdeflate_decompressor *Libdeflate;

size_t LibdeflateWhole(const Item &item, uint8_t *destination, size_t capacity) {
  size_t n = 0;
  if (libdeflate_deflate_decompress(Libdeflate, item.packed.data(), item.packed.size(), destination,
                                    capacity, &n) != LIBDEFLATE_SUCCESS)
    abort();
  return n;
}

size_t ZlibChunked(const Item &item, uint8_t *destination, size_t) {
  inflateReset(&Z);
  uint8_t chunk[2048];
  size_t in = 0, out = 0;
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    if (Z.avail_in == 0) {
      size_t n = std::min<size_t>(2048, item.packed.size() - in);
      Z.next_in = (Bytef *)item.packed.data() + in;
      Z.avail_in = (uInt)n;
      in += n;
    }
    Z.next_out = chunk;
    Z.avail_out = sizeof chunk;
    r = inflate(&Z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) abort();
    size_t got = sizeof chunk - Z.avail_out;
    memcpy(destination + out, chunk, got);
    out += got;
  }
  return out;
}

size_t ZlibOneCall(const Item &item, uint8_t *destination, size_t capacity) {
  inflateReset(&Z);
  Z.next_in = (Bytef *)item.packed.data();
  Z.avail_in = (uInt)item.packed.size();
  Z.next_out = destination;
  Z.avail_out = (uInt)capacity;
  if (inflate(&Z, Z_FINISH) != Z_STREAM_END) abort();
  return capacity - Z.avail_out;
}

#ifdef OSTREL_BENCH_ISAL
inflate_state Isal;

size_t IsalWhole(const Item &item, uint8_t *destination, size_t capacity) {
  isal_inflate_init(&Isal);
  Isal.crc_flag = ISAL_DEFLATE;
  Isal.next_in = (uint8_t *)item.packed.data();
  Isal.avail_in = (uint32_t)item.packed.size();
  Isal.next_out = destination;
  Isal.avail_out = (uint32_t)capacity;
  if (isal_inflate_stateless(&Isal) != ISAL_DECOMP_OK) abort();
  return Isal.total_out;
}

// The output goes into one 64 KiB piece at a time and is copied out, as an
// extractor hands each piece to the file; the decoder keeps its own history.
size_t IsalStreaming(const Item &item, uint8_t *destination, size_t) {
  static uint8_t piece[65536];
  isal_inflate_init(&Isal);
  Isal.crc_flag = ISAL_DEFLATE;
  size_t in = 0, out = 0;
  while (Isal.block_state != ISAL_BLOCK_FINISH) {
    if (Isal.avail_in == 0 && in < item.packed.size()) {
      size_t n = std::min<size_t>(sizeof piece, item.packed.size() - in);
      Isal.next_in = (uint8_t *)item.packed.data() + in;
      Isal.avail_in = (uint32_t)n;
      in += n;
    }
    Isal.next_out = piece;
    Isal.avail_out = sizeof piece;
    if (isal_inflate(&Isal) != ISAL_DECOMP_OK) abort();
    size_t got = sizeof piece - Isal.avail_out;
    if (got == 0 && Isal.avail_in == 0 && in == item.packed.size() &&
        Isal.block_state != ISAL_BLOCK_FINISH)
      abort();  // a stream that ends early
    memcpy(destination + out, piece, got);
    out += got;
  }
  return out;
}
#endif

typedef size_t (*Decoder)(const Item &, uint8_t *, size_t);

struct Contender {
  const char *name;
  Decoder decode;
};
const Contender Contenders[] = {
    {"ours (memory mode)", Ours},
    {"libdeflate, whole buffer", LibdeflateWhole},
#ifdef OSTREL_BENCH_ISAL
    {"ISA-L, whole buffer", IsalWhole},
    {"ISA-L, 64 KiB in and out, copied out", IsalStreaming},
#endif
    {"zlib, one call", ZlibOneCall},
    {"zlib, 2 KiB in and out, copied out", ZlibChunked},
};
const int kContenders = sizeof Contenders / sizeof Contenders[0];

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds for one pass of `decode` over the items; the output is checked
// when asked.
// The clock: wall time, or with --cpu the thread's CPU time, which a machine
// shared with other work disturbs less.
bool CpuClock;

double Now() {
  if (!CpuClock)
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double Time(Decoder decode, const std::vector<Item> &items, uint8_t *destination,
            size_t capacity, bool check) {
  double t0 = Now();
  for (const Item &item : items) {
    size_t n = decode(item, destination, capacity);
    if (check && (n != item.plain.size() || memcmp(destination, item.plain.data(), n) != 0)) {
      fprintf(stderr, "wrong output\n");
      exit(1);
    }
  }
  return Now() - t0;
}

void Report(const char *title, const std::vector<Item> &items, int runs) {
  size_t plain = 0, packed = 0, largest = 0;
  for (const Item &item : items) {
    plain += item.plain.size();
    packed += item.packed.size();
    largest = std::max(largest, item.plain.size());
  }
  printf("%s: %zu stream(s), %.1f MB decoded from %.1f MB\n", title, items.size(), plain / 1e6,
         packed / 1e6);
  std::vector<uint8_t> destination(largest + 1);
  std::vector<double> speed[kContenders], ratio[kContenders];
  for (int run = 0; run < runs; run++) {
    double seconds[kContenders];
    for (int c = 0; c < kContenders; c++)
      seconds[c] = Time(Contenders[c].decode, items, destination.data(), largest, run == 0);
    for (int c = 0; c < kContenders; c++) {
      speed[c].push_back(plain / 1e6 / seconds[c]);
      ratio[c].push_back(seconds[c] / seconds[0]);
    }
  }
  for (int c = 0; c < kContenders; c++)
    printf("  %-36s %8.1f MB/s\n", Contenders[c].name, Median(speed[c]));
  for (int c = 1; c < kContenders; c++)
    printf("  ours / %-36s %5.2f\n", Contenders[c].name, Median(ratio[c]));
}

// The text files of a tree (no NUL in their first KiB), concatenated.
std::string TextContent(size_t mb) {
  std::string out;
  for (const fs::path &p : FilesUnder("/usr/share/doc", UINT64_MAX)) {
    if (out.size() >= (mb << 20)) break;
    std::string s = ReadAll(p);
    if (s.size() < 256 || s.find('\0') < 1024) continue;
    if (s.compare(0, 2, "\x1f\x8b") == 0) continue;  // compressed already
    out += s;
  }
  if (out.size() > (mb << 20)) out.resize(mb << 20);
  return out;
}

// Random bytes: all 256 values (which deflate stores), or 200 of them (which
// it codes as literals, a few percent smaller).
std::string RandomContent(size_t mb, int values) {
  std::mt19937 random(11);
  std::string out(mb << 20, '\0');
  for (char &c : out) c = (char)(random() % values);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string mixedPath;
  size_t mb = 100, textMb = 30, randomMb = 30, corpusMb = 150;
  int runs = 5;
  for (int i = 1; i < argc && std::string(argv[i]) == "--cpu"; i++) CpuClock = true;
  for (int i = CpuClock ? 2 : 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--mixed") mixedPath = argv[i + 1];
    else if (a == "--mb") mb = (size_t)atol(argv[i + 1]);
    else if (a == "--text-mb") textMb = (size_t)atol(argv[i + 1]);
    else if (a == "--random-mb") randomMb = (size_t)atol(argv[i + 1]);
    else if (a == "--corpus-mb") corpusMb = (size_t)atol(argv[i + 1]);
    else if (a == "--runs") runs = atoi(argv[i + 1]);
    else {
      fprintf(stderr,
              "usage: inflate_bench [--cpu] [--mixed FILE] [--mb N] [--text-mb N] [--random-mb N]"
              " [--corpus-mb N] [--runs N]\n");
      return 2;
    }
  }
  UnzipWindow = (uint8_t *)Plat.Alloc(WINDOW_ALLOC);
  AllocPipelineBuffers();
  if (inflateInit2(&Z, -15) != Z_OK) return 1;
  Libdeflate = libdeflate_alloc_decompressor();
  if (!Libdeflate) return 1;

  {
    std::vector<Item> mixed(1);
    mixed[0].plain = mixedPath.empty() ? MixedContent(mb) : ReadAll(mixedPath);
    mixed[0].packed = Deflate(mixed[0].plain);
    Report(mixedPath.empty() ? "mixed content" : mixedPath.c_str(), mixed, runs);
  }
  const char *titles[3] = {"text of /usr/share/doc", "incompressible bytes (stored)",
                           "nearly incompressible bytes (literals)"};
  for (int kind = 0; kind < 3; kind++) {
    std::vector<Item> one(1);
    one[0].plain = kind == 0 ? TextContent(textMb) : RandomContent(randomMb, kind == 1 ? 256 : 200);
    one[0].packed = Deflate(one[0].plain);
    Report(titles[kind], one, runs);
  }
  if (corpusMb > 0) {
    std::vector<Item> corpus;
    std::vector<fs::path> files = FilesUnder("/usr/share/doc", UINT64_MAX);
    uint64_t docs = 0;
    for (const fs::path &p : files) docs += fs::file_size(p);
    std::vector<fs::path> lib = FilesUnder("/usr/lib", (uint64_t)corpusMb << 20);
    files.insert(files.end(), lib.begin(), lib.end());
    for (const fs::path &p : files) {
      Item item;
      item.plain = ReadAll(p);
      item.packed = Deflate(item.plain);
      corpus.push_back(std::move(item));
    }
    char title[128];
    snprintf(title, sizeof title, "files of /usr/share/doc (%.1f MB) and /usr/lib", docs / 1e6);
    Report(title, corpus, runs);
  }
  libdeflate_free_decompressor(Libdeflate);
  inflateEnd(&Z);
  return 0;
}
