// Reading and compressing the entries mksfx writes itself. Each file is read
// once, front to back, in pieces; the pieces are deflated with libdeflate on
// a pool of threads and handed back in the order of the entries, so the
// caller writes them as they come. What it is not: a writer of ZIP records
// (zipout.hpp), nor a reader of existing archives.
//
// A piece is deflated on its own, as a whole buffer. An entry of several
// pieces is one deflate stream made of its pieces' streams joined: every
// piece but the last has its final block made non-final and is closed by an
// empty stored block, which ends it on a byte boundary (join_piece). Whether
// an entry is deflated at all is decided from its first piece: one that does
// not shrink stores the entry, and its later pieces are not compressed.
// Nothing here depends on the number of threads or on which thread does
// what, so the bytes are the same for any count.
//
// Memory: the pieces read but not yet handed back are bounded (kReadAhead
// plus kPiecesPerThread pieces for each thread), and each thread holds one
// compressor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bytes.hpp"
#include "entry.hpp"

namespace mksfx {

constexpr int kMaxLevel = 12;
constexpr std::size_t kPieceSize = 4u << 20;
constexpr std::size_t kReadAhead = 16u << 20;
constexpr std::size_t kPiecesPerThread = 2;

// One thread for each core the process may run on.
int default_threads();

// A piece as handed back.
struct Piece {
  std::size_t entry = 0;  // index into the entries
  bool first = false;     // the entry's first piece
  bool last = false;      // its last; an empty entry has one piece, both
  bool deflated = false;  // data is deflate; else the piece's bytes as read
  Bytes data;
  std::uint32_t crc = 0;  // of the entry's contents through this piece
};

struct Compressor;
struct CompressorDeleter {
  void operator()(Compressor* c) const;
};
using CompressorPtr = std::unique_ptr<Compressor, CompressorDeleter>;

// Starts reading `entries` (folders give an empty piece) at `level` (0
// stores) on `threads` threads, in pieces of `piece_size` bytes. Reading
// happens in next_piece, on the caller's thread; `progress` is told of it.
CompressorPtr start_compressor(const std::vector<Entry>& entries, int level, int threads,
                               std::size_t piece_size, Progress* progress);

// The next piece in order; false after the last entry's last piece. Throws
// Error for a file that cannot be read or changed while it was read.
bool next_piece(Compressor& c, Piece& out);

// Refuses a file whose size is no longer what it was when it was gathered.
[[noreturn]] void changed_while_read(const Entry& e);

// The CRC of an entry's contents, read on its own (the encryption header
// holds the CRC's high byte and precedes the data).
std::uint32_t crc_of_entry(const Entry& e);

// Where a raw deflate stream's final block starts and where its last bit
// ends, in bits from its first byte. `data` must be followed by 8 readable
// bytes. False when the stream is not valid.
struct StreamEnd {
  std::uint64_t final_header = 0;
  std::uint64_t end = 0;
};
bool find_stream_end(const std::uint8_t* data, std::size_t size, StreamEnd& out);

// Makes the deflate stream in `stream` joinable to a next one: its final
// block becomes non-final and an empty stored block follows, so that it ends
// on a byte boundary. Throws Error when the stream is not valid.
void join_piece(Bytes& stream);

}  // namespace mksfx
