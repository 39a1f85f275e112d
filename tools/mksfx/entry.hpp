// What the archive writer and the compressor both work from: one entry to
// add, and the progress of reading the inputs. Writes nothing itself.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "bytes.hpp"

namespace mksfx {

// One file or folder to add, with its DOS time stamp. A file's contents are
// read piece by piece from `path` while the entry is written, or taken from
// `data` when there is no path.
struct Entry {
  std::string name;  // "/" separators; folders end in "/"
  bool folder = false;
  std::string path;
  std::uint64_t size = 0;  // of `path` when it was gathered; the read must find as much
  Bytes data;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  // The same time in UTC, seconds since 1970, written beside the DOS time in
  // an extended timestamp field so that it does not move with the zone.
  std::optional<std::uint32_t> utc_time;
  // `name` is UTF-8: general-purpose bit 11 says so to every reader.
  bool utf8_name = false;
  // The name in UTF-8 when `name` holds other bytes: written beside it in a
  // Unicode path extra field, for readers that do not know the code page.
  std::string unicode_name;
};

inline std::uint64_t entry_size(const Entry& e) { return e.path.empty() ? e.data.size() : e.size; }

// Told of every piece of input read while entries are written; shows a
// percentage on `out`, when there is one, each time it changes.
struct Progress {
  std::ostream* out = nullptr;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  int shown = -1;
};
void progress_add(Progress& progress, std::uint64_t n);

}  // namespace mksfx
