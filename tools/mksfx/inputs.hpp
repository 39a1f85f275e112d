// Gathering the files and folders named on the command line into archive
// entries: names, contents and DOS time stamps. Does not compress anything.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "codepage.hpp"
#include "zipout.hpp"

namespace mksfx {

// A file adds one entry under its base name, to be read when the archive
// is written (its size is taken now, so that limits are checked first); a folder adds everything below
// it, named relative to it, with an entry for every sub-folder. The result is
// sorted bytewise by name; two inputs giving the same name are refused.
// A symbolic link is taken for what it points to, also outside the folder;
// without `follow`, a link met inside a folder is left out, with a note
// (an input named on the command line is still followed: it was asked for).
std::vector<Entry> collect_inputs(const std::vector<std::string>& paths, bool follow = true,
                                  std::vector<std::string>* notes = nullptr);

// The entries with their names, read as UTF-8 from the file system, in the
// form the image writes them: UTF-8, marked as such, or the bytes of the
// Windows code page, each non-ASCII one with its UTF-8 form beside it.
// Throws Error naming every entry that is not UTF-8, that the page cannot
// hold, or that the self-extractor would not unzip (namecheck.hpp).
std::vector<Entry> names_as_written(std::vector<Entry> entries, const NameForm& form);

struct DosStamp {
  std::uint16_t time;
  std::uint16_t date;
};

// Local time, two-second resolution, clamped to the years DOS stamps can
// hold (1980 to 2107). With SOURCE_DATE_EPOCH set (seconds since 1970), a
// later time is taken as that one, and the time is read in UTC, so that the
// same inputs give the same image in every time zone; a value that is not a
// number is refused.
static_assert(sizeof(std::time_t) == 8, "times to 2107 (see CMakeLists.txt)");
DosStamp dos_stamp(std::time_t t);

// The same time (SOURCE_DATE_EPOCH clamps it too) in UTC for the extended
// timestamp field, where the field holds it as every reader reads it: from
// 1970 to 2038, where its signed and unsigned readings agree. Other times
// keep only the DOS stamp.
std::optional<std::uint32_t> utc_stamp(std::time_t t);

}  // namespace mksfx
