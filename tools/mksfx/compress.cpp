// Reading and compressing entries: see compress.hpp.
#include "compress.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace mksfx {

void changed_while_read(const Entry& e) {
  throw Error(e.path + " changed while it was being read: its size is no longer " +
              std::to_string(e.size) + " bytes");
}

namespace {

// ---- Reading an entry's contents ----

struct Source {
  const Entry* entry = nullptr;
  int fd = -1;
  std::uint64_t done = 0;
};

void open_source(Source& src) {
  src.done = 0;
  if (src.entry->path.empty()) return;
  src.fd = open(src.entry->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (src.fd < 0) throw Error("cannot read " + src.entry->path + ": " + std::strerror(errno));
}

void close_source(Source& src) {
  if (src.fd >= 0) close(src.fd);
  src.fd = -1;
}

// Up to `room` bytes; 0 at the end. A file that goes on past its gathered
// size has changed under us.
std::size_t read_some(Source& src, std::uint8_t* out, std::size_t room) {
  const Entry& e = *src.entry;
  if (e.path.empty()) {
    const std::size_t n = std::min<std::uint64_t>(room, e.data.size() - src.done);
    std::memcpy(out, e.data.data() + src.done, n);
    src.done += n;
    return n;
  }
  for (;;) {
    const ssize_t got = read(src.fd, out, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("cannot read " + e.path + ": " + std::strerror(errno));
    src.done += static_cast<std::uint64_t>(got);
    if (src.done > e.size) changed_while_read(e);
    return static_cast<std::size_t>(got);
  }
}

// Exactly `n` bytes: pieces are cut at the same places however the system
// splits the reads. A file that ends early has changed.
void read_exactly(Source& src, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const std::size_t got = read_some(src, out, n);
    if (got == 0) changed_while_read(*src.entry);
    out += got, n -= got;
  }
}

// At the gathered size the file must end there.
void check_ended(Source& src) {
  std::uint8_t byte;
  if (read_some(src, &byte, 1) != 0) changed_while_read(*src.entry);
}

// ---- Walking a deflate stream ----
//
// Only the bit positions matter, never the decoded bytes: a literal/length
// or distance symbol is skipped by its code length plus its extra bits, so
// each table entry holds the symbol and the bits to skip. Codes longer than
// the table resolves are read one bit at a time, in canonical order.

constexpr unsigned kTableBits = 11;

struct WalkTable {
  std::uint32_t entry[1u << kTableBits];  // symbol << 8 | bits to skip; 0: a longer code
  std::uint16_t count[16];
  std::uint16_t sorted[288];
  const std::uint8_t* extra;  // extra bits by symbol
};

const std::uint8_t* litlen_extra() {
  static std::uint8_t extra[288];
  static const bool made = [] {
    for (unsigned s = 265; s < 285; ++s) extra[s] = static_cast<std::uint8_t>((s - 261) / 4);
    return true;
  }();
  (void)made;
  return extra;
}

const std::uint8_t* dist_extra() {
  static std::uint8_t extra[32];
  static const bool made = [] {
    for (unsigned s = 4; s < 30; ++s) extra[s] = static_cast<std::uint8_t>(s / 2 - 1);
    return true;
  }();
  (void)made;
  return extra;
}

bool build_walk_table(WalkTable& t, const std::uint8_t* lengths, unsigned n,
                      const std::uint8_t* extra) {
  t.extra = extra;
  std::memset(t.count, 0, sizeof t.count);
  for (unsigned s = 0; s < n; ++s) t.count[lengths[s]]++;
  t.count[0] = 0;
  std::uint16_t offset[16];
  offset[1] = 0;
  for (unsigned len = 1; len < 15; ++len) offset[len + 1] = offset[len] + t.count[len];
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s]) t.sorted[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  std::memset(t.entry, 0, sizeof t.entry);
  std::uint32_t code = 0;
  unsigned index = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    for (unsigned i = 0; i < t.count[len]; ++i, ++code) {
      const unsigned s = t.sorted[index++];
      std::uint32_t reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      if (len > kTableBits) continue;
      const std::uint32_t value = s << 8 | (len + extra[s]);
      for (std::uint32_t at = reversed; at < (1u << kTableBits); at += 1u << len)
        t.entry[at] = value;
    }
    if (code > (1u << len)) return false;  // over-subscribed
    code <<= 1;
  }
  return true;
}

inline std::uint64_t peek(const std::uint8_t* p, std::uint64_t pos) {
  std::uint64_t v;
  std::memcpy(&v, p + (pos >> 3), 8);
  return v >> (pos & 7);
}

// A symbol whose code is longer than the table: canonical decoding, a bit
// at a time. Returns the symbol and moves pos past it and its extra bits.
bool slow_symbol(const WalkTable& t, const std::uint8_t* p, std::uint64_t& pos, unsigned& symbol) {
  const std::uint64_t v = peek(p, pos);
  int code = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    code |= static_cast<int>((v >> (len - 1)) & 1u);
    const int count = t.count[len];
    if (code - count < first) {
      symbol = t.sorted[index + (code - first)];
      pos += len + t.extra[symbol];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

inline bool next_symbol(const WalkTable& t, const std::uint8_t* p, std::uint64_t& pos,
                        unsigned& symbol) {
  const std::uint32_t e = t.entry[peek(p, pos) & ((1u << kTableBits) - 1)];
  if (e == 0) return slow_symbol(t, p, pos, symbol);
  symbol = e >> 8;
  pos += e & 0xFF;
  return true;
}

const WalkTable* fixed_tables() {
  static WalkTable tables[2];
  static const bool made = [] {
    std::uint8_t lengths[288];
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    build_walk_table(tables[0], lengths, 288, litlen_extra());
    std::memset(lengths, 5, 32);
    build_walk_table(tables[1], lengths, 32, dist_extra());
    return true;
  }();
  (void)made;
  return tables;
}

// A dynamic block's header: its two codes, after the three header bits.
bool read_dynamic_header(const std::uint8_t* p, std::uint64_t& pos, std::uint64_t limit,
                         WalkTable& lit, WalkTable& dist) {
  static const std::uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  if (pos + 14 + 3 * 19 > limit) return false;
  const std::uint64_t v = peek(p, pos);
  const unsigned nl = 257 + (v & 31), nd = 1 + ((v >> 5) & 31), nc = 4 + ((v >> 10) & 15);
  pos += 14;
  if (nl > 286 || nd > 30) return false;
  std::uint8_t lengths[286 + 30] = {};
  for (unsigned i = 0; i < nc; ++i)
    lengths[order[i]] = static_cast<std::uint8_t>(peek(p, pos + 3 * i) & 7);
  pos += 3 * nc;
  static const std::uint8_t no_extra[19] = {};
  WalkTable codes;
  if (!build_walk_table(codes, lengths, 19, no_extra)) return false;
  std::memset(lengths, 0, 19);
  for (unsigned i = 0; i < nl + nd;) {
    if (pos > limit) return false;
    unsigned symbol;
    if (!next_symbol(codes, p, pos, symbol)) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    const std::uint64_t x = peek(p, pos);
    unsigned repeat, value = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      repeat = 3 + (x & 3), value = lengths[i - 1], pos += 2;
    } else if (symbol == 17) {
      repeat = 3 + (x & 7), pos += 3;
    } else {
      repeat = 11 + (x & 127), pos += 7;
    }
    if (i + repeat > nl + nd) return false;
    while (repeat--) lengths[i++] = static_cast<std::uint8_t>(value);
  }
  return build_walk_table(lit, lengths, nl, litlen_extra()) &&
         build_walk_table(dist, lengths + nl, nd, dist_extra());
}

}  // namespace

bool find_stream_end(const std::uint8_t* p, std::size_t size, StreamEnd& out) {
  const std::uint64_t limit = static_cast<std::uint64_t>(size) * 8;
  std::uint64_t pos = 0;
  WalkTable dynamic[2];
  for (;;) {
    if (pos + 3 > limit) return false;
    const std::uint64_t header = pos;
    const unsigned bits = peek(p, pos) & 7;
    pos += 3;
    const WalkTable* tables = nullptr;
    if ((bits >> 1) == 0) {
      pos = (pos + 7) & ~std::uint64_t{7};
      if (pos + 32 > limit) return false;
      const std::uint64_t v = peek(p, pos);
      if (((v ^ (v >> 16)) & 0xFFFF) != 0xFFFF) return false;
      pos += 32 + (v & 0xFFFF) * 8;
    } else if ((bits >> 1) == 1) {
      tables = fixed_tables();
    } else if ((bits >> 1) == 2) {
      if (!read_dynamic_header(p, pos, limit, dynamic[0], dynamic[1])) return false;
      tables = dynamic;
    } else {
      return false;
    }
    while (tables && pos <= limit) {
      unsigned symbol;
      if (!next_symbol(tables[0], p, pos, symbol)) return false;
      if (symbol < 256) continue;
      if (symbol == 256) break;
      if (symbol > 285 || !next_symbol(tables[1], p, pos, symbol) || symbol > 29) return false;
    }
    if (pos > limit) return false;
    if (bits & 1) {
      out.final_header = header;
      out.end = pos;
      return true;
    }
  }
}

void join_piece(Bytes& stream) {
  const std::size_t size = stream.size();
  stream.resize(size + 8);  // the walk reads a word at a time
  StreamEnd end;
  const bool valid = find_stream_end(stream.data(), size, end);
  stream.resize(size);
  if (!valid || (end.end + 7) / 8 != size) throw Error("internal error: a piece's stream is not valid");
  stream[end.final_header / 8] &= static_cast<std::uint8_t>(~(1u << (end.final_header % 8)));
  const unsigned used = end.end % 8;  // bits of the last byte that are the stream's
  if (used == 0) return;  // the next block's header may start right here
  stream.back() &= static_cast<std::uint8_t>((1u << used) - 1);
  // A stored block's three header bits (not final, type 0) are zeros: in the
  // last byte's spare bits when they fit, else in one more byte. Then LEN 0
  // and its complement.
  if (8 - used < 3) stream.push_back(0);
  for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) stream.push_back(b);
}

int default_threads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::uint32_t crc_of_entry(const Entry& e) {
  Source src;
  src.entry = &e;
  open_source(src);
  Bytes buffer(256 * 1024);
  std::uint32_t crc = 0;
  try {
    while (const std::size_t n = read_some(src, buffer.data(), buffer.size()))
      crc = libdeflate_crc32(crc, buffer.data(), n);
    if (src.done != e.size && !e.path.empty()) changed_while_read(e);
  } catch (...) {
    close_source(src);
    throw;
  }
  close_source(src);
  return crc;
}

// ---- The pool ----

namespace {

enum class Decision { kPending, kStore, kDeflate };

struct Task {
  Piece piece;
  Bytes in;
  std::size_t counted = 0;  // against the read-ahead
  bool taken = false;
  bool ready = false;
  std::string error;
};

}  // namespace

struct Compressor {
  const std::vector<Entry>* entries = nullptr;
  int level = 6;
  std::size_t piece_size = kPieceSize;
  std::size_t budget = kReadAhead;
  Progress* progress = nullptr;

  // The reading position, the caller's thread's alone.
  std::size_t next_entry = 0;
  bool in_entry = false;
  bool first = true;
  Source src;
  std::uint32_t crc = 0;

  std::mutex mutex;
  std::condition_variable work;  // a task is ready to compress, or stop
  std::condition_variable done;  // a task is done
  std::deque<std::unique_ptr<Task>> queue;
  std::size_t queued = 0;           // input bytes of the queue
  std::vector<Decision> decisions;  // by entry
  // Piece-sized buffers given back, taken again before new ones: mapping
  // and faulting in fresh memory for every piece cost more system time
  // than the compression of a piece at the low levels.
  std::vector<Bytes> spare;
  bool stopping = false;
  std::vector<std::thread> threads;
};

namespace {

// Under the lock. A buffer smaller than a piece is not worth keeping.
void give_back(Compressor& c, Bytes& buffer) {
  const std::size_t most = 2 + c.budget / c.piece_size;
  if (buffer.capacity() >= c.piece_size && c.spare.size() < most) c.spare.push_back(std::move(buffer));
  Bytes().swap(buffer);
}

// Under the lock: a buffer of `n` bytes, from the spares when it is about a
// piece (a small file's bytes never hold a piece's memory).
Bytes take_buffer(Compressor& c, std::size_t n) {
  Bytes b;
  if (n > c.piece_size / 2 && !c.spare.empty() && c.spare.back().capacity() >= n) {
    b = std::move(c.spare.back());
    c.spare.pop_back();
  }
  b.resize(n);
  return b;
}

Task* task_to_compress(Compressor& c) {
  for (const auto& t : c.queue)
    if (!t->taken && (t->piece.first || c.decisions[t->piece.entry] != Decision::kPending))
      return t.get();
  return nullptr;
}

// The per-thread tools: a compressor of the level and an output buffer for
// a piece's worst case.
struct Tools {
  libdeflate_compressor* z = nullptr;
  Bytes out;
  ~Tools() { libdeflate_free_compressor(z); }
};

// Deflates the task's piece; returns what its entry is to be when it is the
// first piece.
Decision compress_task(Compressor& c, Tools& tools, Task& t, Decision decision) {
  Piece& piece = t.piece;
  if (!piece.first && decision == Decision::kStore) {
    piece.data = std::move(t.in);
    return decision;
  }
  if (!tools.z) {
    tools.z = libdeflate_alloc_compressor(c.level);
    if (!tools.z) throw std::bad_alloc();
    tools.out.resize(libdeflate_deflate_compress_bound(tools.z, c.piece_size));
  }
  const std::size_t n = t.in.size();
  // A first piece that does not shrink stores its entry: the compressor is
  // given no more room than that.
  const std::size_t room = piece.first ? n - 1 : tools.out.size();
  const std::size_t got = libdeflate_deflate_compress(tools.z, t.in.data(), n, tools.out.data(), room);
  if (got == 0) {
    if (!piece.first) throw Error("internal error: a piece did not fit its bound");
    piece.data = std::move(t.in);
    return Decision::kStore;
  }
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    give_back(c, t.in);
    piece.data = take_buffer(c, got + 5);
  }
  std::memcpy(piece.data.data(), tools.out.data(), got);
  piece.data.resize(got);
  if (!piece.last) join_piece(piece.data);
  piece.deflated = true;
  return Decision::kDeflate;
}

void worker(Compressor& c) {
  Tools tools;
  std::unique_lock<std::mutex> lock(c.mutex);
  for (;;) {
    Task* t = nullptr;
    c.work.wait(lock, [&] { return c.stopping || (t = task_to_compress(c)) != nullptr; });
    if (c.stopping) return;
    t->taken = true;
    const Decision decision = c.decisions[t->piece.entry];
    lock.unlock();
    Decision result = decision;
    try {
      result = compress_task(c, tools, *t, decision);
    } catch (const std::bad_alloc&) {
      t->error = "out of memory";
    } catch (const std::exception& e) {
      t->error = e.what();
    }
    lock.lock();
    if (t->piece.first) {
      c.decisions[t->piece.entry] = result;
      c.work.notify_all();  // the entry's later pieces may go now
    }
    t->ready = true;
    c.done.notify_all();
  }
}

// Reads the next piece into a new task; false when all entries are read.
bool read_task(Compressor& c, std::unique_ptr<Task>& out) {
  const std::vector<Entry>& entries = *c.entries;
  if (!c.in_entry) {
    if (c.next_entry == entries.size()) return false;
    c.src = Source();
    c.src.entry = &entries[c.next_entry];
    open_source(c.src);
    c.in_entry = true;
    c.first = true;
    c.crc = 0;
  }
  const Entry& e = *c.src.entry;
  const std::uint64_t left = entry_size(e) - c.src.done;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, c.piece_size));
  auto t = std::make_unique<Task>();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    t->in = take_buffer(c, n);
  }
  read_exactly(c.src, t->in.data(), n);
  c.crc = libdeflate_crc32(c.crc, t->in.data(), n);
  if (c.progress) progress_add(*c.progress, n);
  t->counted = n;
  t->piece.entry = c.next_entry;
  t->piece.first = c.first;
  t->piece.last = c.src.done == entry_size(e);
  t->piece.crc = c.crc;
  c.first = false;
  if (t->piece.last) {
    check_ended(c.src);
    close_source(c.src);
    c.in_entry = false;
    c.next_entry++;
  }
  out = std::move(t);
  return true;
}

// The size of the piece read_task would read next.
std::size_t next_size(const Compressor& c) {
  if (!c.in_entry) {
    if (c.next_entry == c.entries->size()) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(entry_size((*c.entries)[c.next_entry]), c.piece_size));
  }
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(entry_size(*c.src.entry) - c.src.done, c.piece_size));
}

// Reads ahead while the read-ahead has room; a task whose entry is known to
// be stored needs no thread and is ready at once.
void fill(Compressor& c) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      if (!c.queue.empty() && c.queued + next_size(c) > c.budget) return;
    }
    std::unique_ptr<Task> t;
    const std::size_t entry = c.next_entry;
    const bool starts = !c.in_entry;
    if (!read_task(c, t)) return;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (starts && (c.level == 0 || entry_size((*c.entries)[entry]) == 0))
      c.decisions[entry] = Decision::kStore;
    if (c.decisions[entry] == Decision::kStore) {
      t->ready = t->taken = true;
      t->piece.data = std::move(t->in);
    }
    c.queued += t->counted;
    c.queue.push_back(std::move(t));
    c.work.notify_one();
  }
}

}  // namespace

void CompressorDeleter::operator()(Compressor* c) const {
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->stopping = true;
  }
  c->work.notify_all();
  for (std::thread& t : c->threads) t.join();
  close_source(c->src);
  delete c;
}

CompressorPtr start_compressor(const std::vector<Entry>& entries, int level, int threads,
                               std::size_t piece_size, Progress* progress) {
  // Pieces are allocated and freed in turn on several threads: with the
  // allocator's moving threshold they would come from heaps that keep what
  // is freed, and the memory would grow past the read-ahead. Mapped, each
  // goes back to the system when it is freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  CompressorPtr c(new Compressor);
  c->entries = &entries;
  c->level = level;
  c->piece_size = piece_size;
  c->progress = progress;
  c->decisions.assign(entries.size(), Decision::kPending);
  threads = std::max(1, threads);
  c->budget = kReadAhead + kPiecesPerThread * static_cast<std::size_t>(threads) * piece_size;
  if (level > 0)
    for (int i = 0; i < threads; ++i) c->threads.emplace_back(worker, std::ref(*c));
  return c;
}

bool next_piece(Compressor& c, Piece& out) {
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    give_back(c, out.data);
  }
  fill(c);
  std::unique_ptr<Task> t;
  {
    std::unique_lock<std::mutex> lock(c.mutex);
    if (c.queue.empty()) return false;
    c.done.wait(lock, [&] { return c.queue.front()->ready; });
    t = std::move(c.queue.front());
    c.queue.pop_front();
    c.queued -= t->counted;
  }
  if (!t->error.empty()) throw Error(t->error);
  out = std::move(t->piece);
  return true;
}

}  // namespace mksfx
