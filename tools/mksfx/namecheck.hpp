// Entry names checked as the self-extractor will read them, before anything
// is built. The rules are the stub's own: its name check (extract/names.cpp)
// is linked in from the host engine and run on the names as the stub will
// hold them (UTF-8 texts as on the NT family, or the image's code page), a
// file is refused whose name the stub would take for a folder's (it ends in
// "\"), and a name longer than the stub's name buffer. On top of those, two
// names that Windows holds for one file (they differ only in case, or one
// file stands where another entry needs a folder) are refused: one would
// replace the other, or the run would stop half-way. Every refused entry is
// named in one message, whatever the reason; nothing is rewritten here.
#pragma once

#include <string>
#include <vector>

#include "codepage.hpp"

namespace mksfx {

struct EntryName {
  std::string name;     // the bytes the stub will read, in the names' form
  bool folder = false;  // a folder entry (its name ends in "/")
  std::string shown;    // the name as the packager knows it (UTF-8)
  // Why the caller refuses it already (for instance, the page cannot hold
  // it); such a name is not checked further.
  std::string refused;
};

// Throws Error naming every refused entry, grouped by reason, and saying
// that nothing was built; returns when there is none.
void check_entry_names(const std::vector<EntryName>& names, const NameForm& form);

// The name as Windows compares names: by characters (of UTF-8 or of the
// page), upper case, "/" for "\", without a leading or a trailing
// separator or "." components. Empty when the bytes are no text of the form.
std::wstring windows_name_key(const std::string& name, const NameForm& form);

}  // namespace mksfx
