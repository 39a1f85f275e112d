// Gathering inputs: see inputs.hpp.
#include "inputs.hpp"

#include "codepage.hpp"
#include "namecheck.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace mksfx {

namespace fs = std::filesystem;

// An unset or empty variable gives no epoch. Anything but decimal digits, including a sign, is
// refused. The variable is read anew on each call.
std::optional<std::time_t> source_date_epoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::time_t t = 0;
  for (const char* p = text; *p; ++p) {
    // The bound keeps t * 10 + 9 within time_t before the next digit is added, so an overlong
    // number is refused instead of wrapping.
    if (*p < '0' || *p > '9' || t > (std::numeric_limits<std::time_t>::max() - 9) / 10)
      throw Error(std::string("SOURCE_DATE_EPOCH is \"") + text +
                  "\", not a number of seconds since 1970");
    t = t * 10 + (*p - '0');
  }
  return t;
}

// The time an entry carries: the file's, or SOURCE_DATE_EPOCH where that is
// earlier.
static std::time_t clamped(std::time_t t, const std::optional<std::time_t>& epoch) {
  // Only times later than the epoch are lowered; earlier times pass unchanged.
  return epoch && t > *epoch ? *epoch : t;
}

// With an epoch the fields come from UTC, so the stamp does not depend on the zone; otherwise from
// local time. Seconds are stored in 2-second units, e.g. 14:30:17 on 2024-03-05 gives time (14 <<
// 11) | (30 << 5) | 8 and date (44 << 9) | (3 << 5) | 5.
DosStamp dos_stamp(std::time_t t) {
  std::tm tm{};
  const std::optional<std::time_t> epoch = source_date_epoch();
  t = clamped(t, epoch);
  const bool ok = epoch ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
  // A conversion failure or a year before 1980 gives 1980-01-01 00:00:00. A year after 2107
  // (tm_year 207) gives the last stamp, 2107-12-31 23:59:58.
  if (!ok || tm.tm_year < 80) return {0, (1 << 5) | 1};  // 1980-01-01
  if (tm.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  const auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  const auto date =
      static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {time, date};
}

std::optional<std::uint32_t> utc_stamp(std::time_t t) {
  t = clamped(t, source_date_epoch());
  // Times outside 0 to 0x7FFFFFFF give no UTC time for the entry.
  if (t < 0 || t > 0x7FFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(t);
}

namespace {

// stat() follows symbolic links: a link is taken for what it points to.
struct stat stat_or_throw(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0)
    throw Error("cannot read " + path + ": " + std::strerror(errno));
  return st;
}

Entry file_entry(const std::string& path, const std::string& name, const struct stat& st) {
  // A size of exactly 0xFFFFFFFF is refused as well.
  if (static_cast<std::uint64_t>(st.st_size) >= 0xFFFFFFFFull)
    throw Error(path + " is 4 GiB or more");
  Entry e;
  e.name = name;
  e.path = path;
  // The size is kept so that the read can be checked against it when the file is compressed.
  e.size = static_cast<std::uint64_t>(st.st_size);
  const DosStamp stamp = dos_stamp(st.st_mtime);
  e.dos_time = stamp.time;
  e.dos_date = stamp.date;
  e.utc_time = utc_stamp(st.st_mtime);
  return e;
}

Entry folder_entry(const std::string& name, const struct stat& st) {
  Entry e;
  e.name = name;
  e.folder = true;
  const DosStamp stamp = dos_stamp(st.st_mtime);
  e.dos_time = stamp.time;
  e.dos_date = stamp.date;
  e.utc_time = utc_stamp(st.st_mtime);
  return e;
}

using FolderId = std::pair<dev_t, ino_t>;

// `prefix` is the entry name of `dir` ("" for an input folder, else ending
// in "/"). `open` holds the folders being walked, so that a link back up
// the tree is refused instead of followed forever.
struct Walk {
  // When false, symbolic links met inside a folder are left out; named inputs are always followed
  // by stat.
  bool follow;
  // May be null; notes are then dropped.
  std::vector<std::string>* notes;
  std::set<FolderId> open;
};

// A folder's entry is pushed before its contents. Iteration order is whatever the file system
// gives, because collect_inputs sorts afterwards.
void walk_folder(const std::string& dir, const std::string& prefix, Walk& walk,
                 std::vector<Entry>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) throw Error("cannot read folder " + dir + ": " + ec.message());
  // The non-throwing increment reports through ec, which is checked at the top of each pass and
  // again after the loop, since a failed increment can also end it.
  for (; it != end; it.increment(ec)) {
    if (ec) throw Error("cannot read folder " + dir + ": " + ec.message());
    const std::string path = it->path().string();
    const std::string name = prefix + it->path().filename().string();
    if (!walk.follow && it->is_symlink(ec)) {
      if (walk.notes) walk.notes->push_back("left out the symbolic link " + path);
      continue;
    }
    const struct stat st = stat_or_throw(path);
    if (S_ISDIR(st.st_mode)) {
      const FolderId id{st.st_dev, st.st_ino};
      // The id is removed once the folder is done, so only a link back to an ancestor on the
      // current path is refused. A folder reached by links from separate branches is walked each
      // time.
      if (!walk.open.insert(id).second) throw Error(path + " leads back into a folder above it");
      out.push_back(folder_entry(name + "/", st));
      walk_folder(path, name + "/", walk, out);
      walk.open.erase(id);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back(file_entry(path, name, st));
    } else {
      throw Error(path + " is neither a file nor a folder");
    }
  }
  if (ec) throw Error("cannot read folder " + dir + ": " + ec.message());
}

}  // namespace

// An input folder gives no entry of its own; its contents are named relative to it. An input file
// is named by its last path component alone.
std::vector<Entry> collect_inputs(const std::vector<std::string>& paths, bool follow,
                                  std::vector<std::string>* notes) {
  std::vector<Entry> entries;
  for (const std::string& path : paths) {
    const struct stat st = stat_or_throw(path);
    if (S_ISDIR(st.st_mode)) {
      Walk walk{follow, notes, {{st.st_dev, st.st_ino}}};
      walk_folder(path, "", walk, entries);
    } else if (S_ISREG(st.st_mode)) {
      // "a/b/" names a folder; a file named that way is a typing error.
      const std::string name = fs::path(path).filename().string();
      if (name.empty()) throw Error("cannot read " + path + ": not a folder");
      entries.push_back(file_entry(path, name, st));
    } else {
      throw Error(path + " is neither a file nor a folder");
    }
  }
  // Sorting makes the order independent of argument and directory order, and it puts equal names
  // side by side, so one pass finds duplicates such as a "readme.txt" in two input folders.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i - 1].name == entries[i].name)
      throw Error("two inputs give the same entry name: " + entries[i].name);
  return entries;
}

// Why a name from the file system has no place in the image, or "".
// A "\" in a file system's name is a character there, but a separator to
// Windows: the file would land in a folder of another name.
static std::string refusal_of(const std::string& utf8, const NameForm& form, std::string& written) {
  // The backslash test comes first, so it is the reason given even for a name that would also fail
  // to convert. `written` receives the name as it is to be stored.
  if (utf8.find('\\') != std::string::npos)
    return "names holding \\, which Windows takes for a folder separator";
  if (form.utf8) {
    written = utf8;
    return is_utf8(utf8) ? "" : "names that are not UTF-8 text";
  }
  switch (utf8_in_code_page(utf8, form.page, written)) {
    case PageText::kFits:
      return "";
    case PageText::kNotUtf8:
      return "names that are not UTF-8 text";
    case PageText::kNotInPage:
      break;
  }
  return "names that cannot be written in code page " + std::to_string(form.page) + kOtherPage;
}

// Each entry's name is replaced by its written form, while the original is kept as the shown name.
// All names are handed to check_entry_names together, each with its refusal or "".
std::vector<Entry> names_as_written(std::vector<Entry> entries, const NameForm& form) {
  std::vector<EntryName> names;
  for (Entry& e : entries) {
    EntryName n;
    n.folder = e.folder;
    n.shown = e.name;
    n.refused = refusal_of(e.name, form, n.name);
    names.push_back(n);
    e.name = n.name;
    e.utf8_name = form.utf8;
    // ASCII names get no Unicode path field.
    if (!form.utf8 && !is_ascii(n.shown)) e.unicode_name = n.shown;
  }
  check_entry_names(names, form);
  return entries;
}

}  // namespace mksfx
