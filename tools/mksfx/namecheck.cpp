// Entry names: see namecheck.hpp.
#include "namecheck.hpp"

#include <locale.h>
#include <wctype.h>

#include <map>

#include "bytes.hpp"
#include "codepage.hpp"
#include "common/paths.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "zipout.hpp"

namespace mksfx {

namespace {

const char kStubRefuses[] =
    "names the self-extractor refuses (a device name such as CON or NUL, one of : * ? \" < > |, "
    "a control byte, a dot or blank ending a name, \"..\")";
const char kFolderLike[] =
    "files whose names end in \\, which the self-extractor takes for folders";
const char kOneFile[] = "names of one file on Windows (the same name in other case, or a file "
                        "where a folder has to be)";

// Control bytes would cut the message or move the terminal's cursor.
std::string quoted(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

// Upper case as Windows file systems compare names: one UTF-16 unit for
// one, so a character past U+FFFF keeps its case. The C library's UTF-8
// locale has the mapping; without it only ASCII letters are folded.
wchar_t upper(wchar_t c) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (static_cast<std::uint32_t>(c) > 0xFFFF) return c;
  if (unicode) return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode));
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
}

// The reasons in the order they first came up, each with its entries.
struct Refusals {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  void add(const std::string& reason, const std::string& what) {
    for (auto& g : groups)
      if (g.first == reason) return g.second.push_back(what);
    groups.push_back({reason, {what}});
  }
};

// Each key seen, with the first entry that gave it and whether that entry
// is a file there (a folder is also implied by every name below it).
struct Seen {
  std::size_t entry;
  bool file;
};

void find_clashes(const std::vector<EntryName>& names, const std::vector<bool>& checked,
                  const NameForm& form, Refusals& refusals) {
  std::map<std::wstring, Seen> seen;
  const auto clash = [&](std::size_t first, std::size_t second) {
    refusals.add(kOneFile, quoted(names[first].shown) + " and " + quoted(names[second].shown));
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!checked[i]) continue;
    const std::wstring key = windows_name_key(names[i].name, form);
    bool clashed = false;
    for (std::size_t slash = key.find(L'/'); slash != std::wstring::npos && !clashed;
         slash = key.find(L'/', slash + 1)) {
      const auto at = seen.emplace(key.substr(0, slash), Seen{i, false});
      if (!at.second && at.first->second.file) clash(at.first->second.entry, i), clashed = true;
    }
    if (clashed || key.empty()) continue;
    const bool file = !names[i].folder;
    const auto at = seen.emplace(key, Seen{i, file});
    if (!at.second && (file || at.first->second.file)) clash(at.first->second.entry, i);
  }
}

// The engine's table holds the texts' form for the whole process: the
// stub's check runs under the names' form, and the table is left as it was.
class EngineTexts {
 public:
  explicit EngineTexts(const NameForm& form)
      : utf8_(Plat.TextIsUtf8()), page_(Plat.CodePage()) {
    HostSetTextIsUtf8(form.utf8);
    HostSetCodePage(static_cast<UINT>(form.page));
  }
  ~EngineTexts() {
    HostSetTextIsUtf8(utf8_);
    HostSetCodePage(page_);
  }
  EngineTexts(const EngineTexts&) = delete;
  EngineTexts& operator=(const EngineTexts&) = delete;

 private:
  bool utf8_;
  UINT page_;
};

}  // namespace

std::wstring windows_name_key(const std::string& name, const NameForm& form) {
  const std::wstring wide = form.utf8 ? utf8_to_wide(name) : code_page_to_wide(name, form.page);
  std::wstring key, part;
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    const wchar_t c = i < wide.size() ? wide[i] : L'/';
    if (c != L'/' && c != L'\\') {
      part += upper(c);
      continue;
    }
    if (part.empty() || part == L".") {
      part.clear();
      continue;
    }
    if (!key.empty()) key += L'/';
    key += part;
    part.clear();
  }
  return key;
}

void check_entry_names(const std::vector<EntryName>& names, const NameForm& form) {
  const EngineTexts texts(form);
  Refusals refusals;
  std::vector<bool> checked(names.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const EntryName& e = names[i];
    if (!e.refused.empty()) {
      refusals.add(e.refused, quoted(e.shown));
    } else if (e.name.size() > kMaxName) {
      refusals.add("names longer than " + std::to_string(kMaxName) + " bytes", quoted(e.shown));
    } else if (!IsSafeEntryName(e.name.c_str(), static_cast<uint32_t>(e.name.size()))) {
      refusals.add(kStubRefuses, quoted(e.shown));
    } else if (!e.folder && EndsWithSeparator(e.name.c_str())) {
      refusals.add(kFolderLike, quoted(e.shown));
    } else {
      checked[i] = true;
    }
  }
  find_clashes(names, checked, form, refusals);
  if (refusals.groups.empty()) return;
  std::string message =
      "nothing was built; the self-extractor could not unzip these entries on Windows: ";
  for (std::size_t g = 0; g < refusals.groups.size(); ++g) {
    message += (g ? "; " : "") + refusals.groups[g].first + ": ";
    for (std::size_t n = 0; n < refusals.groups[g].second.size(); ++n)
      message += (n ? ", " : "") + refusals.groups[g].second[n];
  }
  throw Error(message);
}

}  // namespace mksfx
