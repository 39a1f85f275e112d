// The stub's resources as mksfx changes them: see resources.hpp.
//
// A resource section starts with a tree of three levels of directories:
// type, name, language. A directory is 16 bytes (the last four: how many
// named entries, how many numbered ones) and its entries, 8 bytes each: the
// name (a number, or with the top bit set the offset of a length-prefixed
// UTF-16 string) and the offset of a subdirectory (top bit set) or, at the
// third level, of a data entry: the data's RVA, its size, a code page and a
// reserved word. Offsets count from the section's start; RVAs from the
// image base.
#include "resources.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "codepage.hpp"
#include "pe.hpp"

namespace mksfx {

namespace {

// Reads a PE resource section into a flat list of resources, changes the icon group, the version
// resource or the manifest in that list, and writes a whole new section from it. TreeReader walks
// the three directory levels depth-first through nested entries() calls, sharing one set of
// visited offsets, and copies each leaf's data out. write_resource_tree sorts the list and lays
// out the directories first, then the name strings, then the data entries and the data, filling in
// each offset once its target is placed. apply_resource_changes runs the steps in order: read,
// icon, version, manifest, write.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::size_t kDirectorySize = 16, kEntrySize = 8, kDataEntrySize = 16;

[[noreturn]] void damaged(const char* what) {
  throw Error(std::string("the stub's resources are damaged: ") + what);
}

// ---- Reading the tree ----

struct TreeReader {
  // Held by reference, so a TreeReader must not outlive the section's bytes.
  const Bytes& section;
  std::uint32_t section_va;
  std::set<std::uint32_t> seen;  // directories already read: a loop is damage
  std::vector<Resource> out;

  // A numbered name must fit 16 bits. A named one has the flag cleared to give the offset of a
  // 16-bit unit count, followed by the units, which are copied raw, so `id.name` gets 2*count
  // bytes. A count of 0 is refused because an empty `name` means "numbered" in ResourceId.
  ResourceId id_of(std::uint32_t name) {
    ResourceId id;
    if (!(name & kSubdirectory)) {
      if (name > 0xFFFF) damaged("a resource number is out of range");
      id.id = static_cast<std::uint16_t>(name);
      return id;
    }
    const std::uint32_t at = name & ~kSubdirectory;
    if (!in_range(section.size(), at, 2)) damaged("a name is outside the section");
    const std::uint16_t chars = get16(section, at);
    if (chars == 0 || !in_range(section.size(), at + 2, std::uint64_t{chars} * 2))
      damaged("a name is outside the section");
    id.name.assign(section.begin() + at + 2, section.begin() + at + 2 + chars * 2);
    return id;
  }

  // Calls take(name field, offset field) for each entry of the directory at `at`.
  template <typename Take>
  void entries(std::uint32_t at, Take take) {
    // The offset is marked before anything is read, so a tree whose entries point back at an
    // ancestor, or at a directory already read, fails instead of looping or yielding duplicates.
    if (!seen.insert(at).second) damaged("a directory is reached twice");
    if (!in_range(section.size(), at, kDirectorySize)) damaged("a directory is outside the section");
    // The named and numbered counts are both 16-bit, so together they are at most 131070 entries.
    // The whole entry block is range-checked in 64 bits before the loop, so every get32 below
    // stays inside the section.
    const std::uint32_t count = std::uint32_t{get16(section, at + 12)} + get16(section, at + 14);
    if (!in_range(section.size(), at + kDirectorySize, std::uint64_t{count} * kEntrySize))
      damaged("a directory is outside the section");
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = at + kDirectorySize + i * kEntrySize;
      take(get32(section, e), get32(section, e + 4));
    }
  }

  // At the type and name levels an entry must point to a directory; stripping the flag gives its
  // offset in the section.
  static std::uint32_t subdirectory(std::uint32_t offset) {
    if (!(offset & kSubdirectory)) damaged("a type or name has data instead of a directory");
    return offset & ~kSubdirectory;
  }

  void data(const ResourceId& type, const ResourceId& name, std::uint32_t language,
            std::uint32_t offset) {
    // At the third level the name field is the language, so it must be a plain number of at most
    // 0xFFFF. The offset must lack the flag, since it points at a data entry.
    if ((offset & kSubdirectory) || (language & kSubdirectory) || language > 0xFFFF)
      damaged("a language has a directory instead of data");
    if (!in_range(section.size(), offset, kDataEntrySize)) damaged("a data entry is outside the section");
    const std::uint32_t rva = get32(section, offset), size = get32(section, offset + 4);
    // The RVA is turned into a section offset by subtracting section_va; checking rva < section_va
    // first keeps that subtraction from wrapping. Example: section_va 0x5000, rva 0x5120, size
    // 0x40 gives section bytes 0x120 to 0x160.
    if (rva < section_va || !in_range(section.size(), rva - section_va, size))
      damaged("resource data lies outside the section");
    Resource r;
    r.type = type;
    r.name = name;
    r.language = static_cast<std::uint16_t>(language);
    // The code page is kept so the writer puts it back; the reserved word is not read, and the
    // writer leaves it zero.
    r.code_page = get32(section, offset + 8);
    r.data.assign(section.begin() + (rva - section_va), section.begin() + (rva - section_va) + size);
    out.push_back(std::move(r));
  }
};

// ---- Writing the tree ----

// The loader looks entries up by a binary search: named entries first,
// ordered by their names (case-blind, as it compares them), then numbers.
int compare_ids(const ResourceId& a, const ResourceId& b) {
  // Named ids sort before numbered ones: a named `a` gives -1 against a numbered `b`.
  if (a.name.empty() != b.name.empty()) return a.name.empty() ? 1 : -1;
  if (a.name.empty()) return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  // Reads one little-endian UTF-16 unit and upper-cases only ASCII a to z; every other unit
  // compares by its raw value.
  auto unit = [](const std::string& s, std::size_t i) {
    unsigned u = static_cast<std::uint8_t>(s[i]) | (static_cast<std::uint8_t>(s[i + 1]) << 8);
    return u >= 'a' && u <= 'z' ? u - 32 : u;
  };
  // Compares unit by unit; when one name is a prefix of the other, the shorter sorts first.
  // Example: "AB" against "abc" is equal for two units, then gives -1 by length.
  for (std::size_t i = 0; i < a.name.size() && i < b.name.size(); i += 2)
    if (unit(a.name, i) != unit(b.name, i)) return unit(a.name, i) < unit(b.name, i) ? -1 : 1;
  return a.name.size() < b.name.size() ? -1 : a.name.size() > b.name.size() ? 1 : 0;
}

// Type, then name, then language ascending. After sorting, the resources of one type, and of one
// name within it, sit next to each other, which is what the writer's grouping relies on.
bool resource_order(const Resource& a, const Resource& b) {
  if (int c = compare_ids(a.type, b.type)) return c < 0;
  if (int c = compare_ids(a.name, b.name)) return c < 0;
  return a.language < b.language;
}

// A directory with `named` + `numbered` entries; the entries follow.
void directory_header(Bytes& out, std::size_t at, const std::vector<const ResourceId*>& ids) {
  std::uint16_t named = 0;
  for (const ResourceId* id : ids) named += id->name.empty() ? 0 : 1;
  put16(out, at + 12, named);
  put16(out, at + 14, static_cast<std::uint16_t>(ids.size() - named));
}

// ---- The icon group ----

const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(const Bytes& data) {
  return data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

// A bitmap image starts with a BITMAPINFOHEADER, whose first field is its own size, 40.
bool is_dib(const Bytes& data) { return data.size() >= 40 && get32(data, 0) == 40; }

// Only numbered types match: a type named by a string never equals a standard type number.
bool is_type(const Resource& r, std::uint16_t type) { return r.type.name.empty() && r.type.id == type; }

// A group has a 6-byte header (count at byte 4) and then 14-byte entries, each with the icon's
// number in its last two bytes. Example: count 2 reads numbers at bytes 18 and 32. Reading stops
// at the first entry cut short, so a damaged group yields fewer numbers instead of an error.
std::set<std::uint16_t> icons_of_group(const Resource& group) {
  std::set<std::uint16_t> ids;
  const std::size_t count = group.data.size() >= 6 ? get16(group.data, 4) : 0;
  for (std::size_t i = 0; i < count && in_range(group.data.size(), 6 + i * 14, 14); ++i)
    ids.insert(get16(group.data, 6 + i * 14 + 12));
  return ids;
}

// ---- The version resource ----

const char* const kVersionKeys[] = {"Comments",        "CompanyName",    "FileDescription",
                                    "FileVersion",     "InternalName",   "LegalCopyright",
                                    "LegalTrademarks", "OriginalFilename", "ProductName",
                                    "ProductVersion"};

// ASCII-only lower-casing, used for the case-blind key match.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// A version of digits and dots as the fixed part's two words; false for any
// other text, which only goes into the strings.
bool dotted_version(const std::string& key, const std::string& text, std::uint32_t& ms,
                    std::uint32_t& ls) {
  // Any character other than digits and dots makes the text a free-form version, which fills no
  // fixed word.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  std::uint32_t parts[4] = {0, 0, 0, 0};
  std::size_t count = 0, from = 0;
  for (;;) {
    // find gives npos for the last number; min clamps it to the text's end.
    const std::size_t dot = std::min(text.find('.', from), text.size());
    const std::string number = text.substr(from, dot - from);
    // An error for a fifth number, an empty one (from a leading, trailing or doubled dot), or one
    // above 65535. Longer than five digits is refused before stoul reads it.
    if (count == 4 || number.empty() || number.size() > 5 || std::stoul(number) > 65535)
      throw Error("--version-info " + key + "=" + text +
                  ": a dotted version is one to four numbers from 0 to 65535");
    parts[count++] = static_cast<std::uint32_t>(std::stoul(number));
    if (dot == text.size()) break;
    from = dot + 1;
  }
  // Missing numbers stay 0. Example: "1.2.3" gives ms 0x00010002 and ls 0x00030000.
  ms = parts[0] << 16 | parts[1];
  ls = parts[2] << 16 | parts[3];
  return true;
}

// Zero-pads to a multiple of 4. It is used before each node's value and children, and after the
// section's name strings.
void pad4(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// One node of the version resource: its length, its value's length (in
// bytes for binary values, in characters for text), the kind of value (0
// binary, 1 text), its key, the value and the children, each at a 4-byte
// boundary.
Bytes version_node(const std::string& key, const Bytes& value, std::uint16_t value_length,
                   bool text, const std::vector<Bytes>& children) {
  // The 6-byte header is reserved first and filled at the end, once the node's length is known.
  // The key follows in UTF-16LE with a terminating zero unit. Padding after the last child is not
  // counted; the parent pads before the next child.
  Bytes b(6, 0);
  const std::string k = utf8_to_utf16le(key, key);
  append_bytes(b, k.data(), k.size());
  append16(b, 0);
  if (!value.empty()) {
    pad4(b);
    b.insert(b.end(), value.begin(), value.end());
  }
  for (const Bytes& child : children) {
    pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  // The length field is 16 bits, so a node, and with it the whole resource, must stay under 64 KB.
  if (b.size() > 0xFFFF) throw Error("the version information is too long (64 KB at most)");
  put16(b, 0, static_cast<std::uint16_t>(b.size()));
  put16(b, 2, value_length);
  put16(b, 4, text ? 1 : 0);
  return b;
}

// The version resource's language: U.S. English, its texts in UTF-16.
constexpr std::uint16_t kVersionLanguage = 0x0409;
constexpr std::uint16_t kVersionCodePage = 1200;

// ---- The manifest ----

const char kAsInvoker[] = "level=\"asInvoker\"";
const char kRequireAdministrator[] = "level=\"requireAdministrator\"";

// Each manifest's first occurrence of the exact bytes level="asInvoker" is replaced, and the data
// grows by the difference. Other quoting or spacing is not matched. It throws when no manifest
// changed, so --admin never silently does nothing.
void require_administrator(std::vector<Resource>& resources) {
  bool changed = false;
  for (Resource& r : resources) {
    if (!is_type(r, kRtManifest)) continue;
    auto at = std::search(r.data.begin(), r.data.end(), kAsInvoker, kAsInvoker + sizeof kAsInvoker - 1);
    if (at == r.data.end()) continue;
    // The offset is taken before erase, because erase invalidates `at`.
    const std::size_t offset = static_cast<std::size_t>(at - r.data.begin());
    r.data.erase(at, at + sizeof kAsInvoker - 1);
    r.data.insert(r.data.begin() + offset, kRequireAdministrator,
                  kRequireAdministrator + sizeof kRequireAdministrator - 1);
    changed = true;
  }
  if (!changed)
    throw Error("--admin: the stub has no manifest asking for asInvoker to change");
}

}  // namespace

// Starts at the root at offset 0. Each level's ResourceId lives while its children are read, and
// the result keeps file order, unsorted.
std::vector<Resource> read_resource_tree(const Bytes& section, std::uint32_t section_va) {
  TreeReader t{section, section_va, {}, {}};
  t.entries(0, [&](std::uint32_t type_name, std::uint32_t type_dir) {
    const ResourceId type = t.id_of(type_name);
    t.entries(TreeReader::subdirectory(type_dir), [&](std::uint32_t name_name, std::uint32_t name_dir) {
      const ResourceId name = t.id_of(name_name);
      t.entries(TreeReader::subdirectory(name_dir), [&](std::uint32_t language, std::uint32_t offset) {
        t.data(type, name, language, offset);
      });
    });
  });
  return t.out;
}

Bytes write_resource_tree(std::vector<Resource> resources, std::uint32_t section_va) {
  // Sorting puts equal types and names next to each other and gives the order that the
  // directories' entries must have.
  std::sort(resources.begin(), resources.end(), resource_order);
  // The directories: the root's entries are the types, each type's the
  // names, each name's the languages (the resources themselves).
  std::vector<std::size_t> type_first, name_first;  // index of the first resource of each
  // Records the index where each run of a type, and of a name, begins. Example: sorted (3,1,1033),
  // (3,2,1033), (14,1,1033) gives type_first {0,2} and name_first {0,1,2}. A new type always
  // starts a new name run, and the i == 0 test keeps resources[i - 1] from being read for the
  // first resource.
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const bool new_type = i == 0 || compare_ids(resources[i].type, resources[i - 1].type) != 0;
    if (new_type) type_first.push_back(i);
    if (new_type || compare_ids(resources[i].name, resources[i - 1].name) != 0) name_first.push_back(i);
    // Equal type, name and language on neighbours is a duplicate, which the sort has made
    // adjacent.
    if (!new_type && compare_ids(resources[i].name, resources[i - 1].name) == 0 &&
        resources[i].language == resources[i - 1].language)
      throw Error("two resources of the same type, name and language");
  }
  // A run ends where the next run begins, or at the list's end for the last one.
  auto span_end = [&](const std::vector<std::size_t>& firsts, std::size_t k) {
    return k + 1 < firsts.size() ? firsts[k + 1] : resources.size();
  };

  Bytes out(kDirectorySize + type_first.size() * kEntrySize, 0);
  std::vector<const ResourceId*> ids;
  for (std::size_t t : type_first) ids.push_back(&resources[t].type);
  directory_header(out, 0, ids);
  // Each type's directory, then each name's; an entry's offset is filled
  // in when what it points to is placed.
  std::vector<std::size_t> name_entry(name_first.size());  // where the name's entry is
  std::size_t n = 0;
  for (std::size_t t = 0; t < type_first.size(); ++t) {
    // Root entry t points at the type directory about to be appended at the current end. Positions
    // are kept as indices because resize may move the buffer.
    put32(out, kDirectorySize + t * kEntrySize + 4, static_cast<std::uint32_t>(out.size()) | kSubdirectory);
    const std::size_t dir = out.size();
    ids.clear();
    // A type's names are the name runs that start before its type run ends. `n` carries on across
    // types, so each name run is placed under exactly one type.
    for (std::size_t k = n; k < name_first.size() && name_first[k] < span_end(type_first, t); ++k) {
      name_entry[k] = dir + kDirectorySize + ids.size() * kEntrySize;
      ids.push_back(&resources[name_first[k]].name);
    }
    out.resize(dir + kDirectorySize + ids.size() * kEntrySize, 0);
    directory_header(out, dir, ids);
    n += ids.size();
  }
  std::vector<std::size_t> language_entry(resources.size());
  for (std::size_t k = 0; k < name_first.size(); ++k) {
    put32(out, name_entry[k] + 4, static_cast<std::uint32_t>(out.size()) | kSubdirectory);
    const std::size_t dir = out.size(), count = span_end(name_first, k) - name_first[k];
    out.resize(dir + kDirectorySize + count * kEntrySize, 0);
    // Language directories have only numbered entries, so only the count at byte 14 is set.
    // language_entry keeps each resource's entry so its data entry offset can be filled later.
    put16(out, dir + 14, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      language_entry[name_first[k] + i] = dir + kDirectorySize + i * kEntrySize;
      put32(out, language_entry[name_first[k] + i], resources[name_first[k] + i].language);
    }
  }
  // The names' strings, after all directories.
  auto place_name = [&](std::size_t entry, const ResourceId& id) {
    if (id.name.empty()) {
      put32(out, entry, id.id);
      return;
    }
    put32(out, entry, static_cast<std::uint32_t>(out.size()) | kSubdirectory);
    append16(out, static_cast<std::uint16_t>(id.name.size() / 2));
    append_bytes(out, id.name.data(), id.name.size());
  };
  for (std::size_t t = 0; t < type_first.size(); ++t)
    place_name(kDirectorySize + t * kEntrySize, resources[type_first[t]].type);
  for (std::size_t k = 0; k < name_first.size(); ++k) place_name(name_entry[k], resources[name_first[k]].name);
  // The strings are made of 2-byte units, so this padding puts the data entries on a 4-byte
  // boundary.
  pad4(out);
  // The data entries, then the data, each at an 8-byte boundary.
  const std::size_t entries_at = out.size();
  // All data entries are reserved as one block, so each resource's data can be appended after them
  // in turn.
  out.resize(entries_at + resources.size() * kDataEntrySize, 0);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    while (out.size() % 8 != 0) out.push_back(0);
    const std::size_t e = entries_at + i * kDataEntrySize;
    // The language entry's offset carries no flag, which marks it as pointing at a data entry.
    put32(out, language_entry[i] + 4, static_cast<std::uint32_t>(e));
    // Keeps every offset below 2^31, so none takes the top bit and the 32-bit casts stay exact.
    if (out.size() + resources[i].data.size() > 0x7FFFFFFFu) throw Error("the resources are too large");
    // RVA = section_va + the data's offset in the section. Example: section_va 0x6000 with data at
    // 0x2A0 gives 0x62A0. The reserved word at e+12 stays zero.
    put32(out, e, section_va + static_cast<std::uint32_t>(out.size()));
    put32(out, e + 4, static_cast<std::uint32_t>(resources[i].data.size()));
    put32(out, e + 8, resources[i].code_page);
    out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
  }
  return out;
}

std::vector<IconImage> read_ico(const Bytes& file, const std::string& path) {
  auto refuse = [&](const std::string& why) -> void {
    throw Error("--icon " + path + " is not an icon file: " + why);
  };
  // The header is a zero word, a type (1 for icons, 2 for cursors) and an image count. Cursors get
  // their own message.
  if (file.size() < 6 || get16(file, 0) != 0 || (get16(file, 2) != 1 && get16(file, 2) != 2))
    refuse("it does not start with an icon directory");
  if (get16(file, 2) == 2) refuse("it holds cursors");
  const std::size_t count = get16(file, 4);
  if (count == 0) refuse("it holds no images");
  // The 16-byte directory entries follow the 6-byte header, and every image must start after them.
  if (!in_range(file.size(), 6, count * 16)) refuse("its directory is cut short");
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + i * 16;
    const std::uint32_t size = get32(file, e + 8), at = get32(file, e + 12);
    if (size == 0 || at < 6 + count * 16 || !in_range(file.size(), at, size))
      refuse("image " + std::to_string(i + 1) + " lies outside the file");
    // Entry bytes: width, height, colour count, reserved, planes, bit count, then the image's size
    // and offset.
    IconImage image{file[e], file[e + 1], file[e + 2], file[e + 3], get16(file, e + 4),
                    get16(file, e + 6), Bytes(file.begin() + at, file.begin() + at + size)};
    if (!is_png(image.data) && !is_dib(image.data))
      refuse("image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG picture");
    // Some writers leave these to the image; the icon group must say them,
    // since Windows picks an image by them.
    if (image.planes == 0) image.planes = 1;
    // For a bitmap, the bit count is read from byte 14 of its BITMAPINFOHEADER; a PNG is taken as
    // 32-bit.
    if (image.bit_count == 0) image.bit_count = is_png(image.data) ? 32 : get16(image.data, 14);
    images.push_back(std::move(image));
  }
  return images;
}

void replace_icon_group(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
  // After sorting, "first" means the lowest in resource order (named groups, then the lowest
  // number), not the first in the file.
  std::sort(resources.begin(), resources.end(), resource_order);
  auto group = std::find_if(resources.begin(), resources.end(),
                            [](const Resource& r) { return is_type(r, kRtGroupIcon); });
  // A new group is numbered 1 with language 0. An existing one keeps its name, language and code
  // page.
  Resource replaced;
  if (group == resources.end()) {
    replaced.type.id = kRtGroupIcon;
    replaced.name.id = 1;
  } else {
    replaced = *group;
    resources.erase(group);
  }
  // The old images go unless another group shows them too.
  std::set<std::uint16_t> unused = icons_of_group(replaced), in_use;
  for (const Resource& r : resources)
    if (is_type(r, kRtGroupIcon))
      for (std::uint16_t id : icons_of_group(r)) unused.erase(id);
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const Resource& r) {
                                   return is_type(r, kRtIcon) && r.name.name.empty() &&
                                          unused.count(r.name.id);
                                 }),
                  resources.end());
  // Numbers still held by the icons that remain; the new images take the lowest numbers not in
  // this set.
  for (const Resource& r : resources)
    if (is_type(r, kRtIcon) && r.name.name.empty()) in_use.insert(r.name.id);

  // Group header: a zero word, type 1, then the image count.
  replaced.data.clear();
  append16(replaced.data, 0);
  append16(replaced.data, 1);
  append16(replaced.data, static_cast<std::uint16_t>(images.size()));
  std::uint16_t next = 1;
  for (const IconImage& image : images) {
    while (in_use.count(next)) ++next;
    // `next` is 16-bit, so it wraps to 0 after 65535, which means every number is taken.
    if (next == 0) throw Error("the stub has no free numbers left for the icon's images");
    Resource icon;
    icon.type.id = kRtIcon;
    icon.name.id = next;
    // New icons share the group's language.
    icon.language = replaced.language;
    icon.data = image.data;
    resources.push_back(icon);
    in_use.insert(next);
    // Each group entry is 14 bytes: the .ico entry's first 12 bytes, with the image size, then the
    // icon's resource number in place of the file offset.
    const std::uint8_t head[4] = {image.width, image.height, image.colours, image.reserved};
    append_bytes(replaced.data, head, 4);
    append16(replaced.data, image.planes);
    append16(replaced.data, image.bit_count);
    append32(replaced.data, static_cast<std::uint32_t>(image.data.size()));
    append16(replaced.data, next);
  }
  // Appended last; the order does not matter because the writer sorts.
  resources.push_back(replaced);
}

std::pair<std::string, std::string> parse_version_info(const std::string& argument) {
  // Without '=', the key is the whole argument and eq is npos. The key is checked first, so an
  // unknown key is reported before a missing value.
  const std::size_t eq = argument.find('=');
  const std::string key = argument.substr(0, eq);
  std::string standard;
  for (const char* k : kVersionKeys)
    if (lower(key) == lower(k)) standard = k;
  if (standard.empty()) {
    std::string known;
    for (const char* k : kVersionKeys) known += std::string(known.empty() ? "" : ", ") + k;
    throw Error("--version-info takes KEY=VALUE with one of the keys " + known + ", not \"" +
                argument + "\"");
  }
  if (eq == std::string::npos || eq + 1 == argument.size())
    throw Error("--version-info " + standard + " needs a value: " + standard + "=VALUE");
  const std::string value = argument.substr(eq + 1);
  // The converted text is discarded: the call only checks the value here, as dotted_version does
  // below for the two version keys.
  utf8_to_utf16le(value, "--version-info " + standard);
  std::uint32_t ms = 0, ls = 0;
  if (standard == "FileVersion" || standard == "ProductVersion") dotted_version(standard, value, ms, ls);
  return {standard, value};
}

Bytes version_resource(const std::vector<std::pair<std::string, std::string>>& strings) {
  std::uint32_t file_ms = 0, file_ls = 0, product_ms = 0, product_ls = 0;
  std::vector<Bytes> texts;
  for (const auto& [key, value] : strings) {
    // If a key appears twice, the later dotted value wins for the fixed part, and both go into the
    // string table.
    if (key == "FileVersion") dotted_version(key, value, file_ms, file_ls);
    if (key == "ProductVersion") dotted_version(key, value, product_ms, product_ls);
    const std::string v = utf8_to_utf16le(value, "--version-info " + key);
    Bytes data(v.begin(), v.end());
    append16(data, 0);
    // A text value's length counts characters, including the terminating zero. Example: "1.0" is 4
    // units, 8 bytes.
    texts.push_back(version_node(key, data, static_cast<std::uint16_t>(data.size() / 2), true, {}));
  }
  // VS_FIXEDFILEINFO: signature, structure version, the two versions, the
  // flags' mask and flags, the system (32-bit Windows), the kind (an
  // application), subtype and date.
  Bytes fixed;
  // Thirteen 32-bit words, 52 bytes. Versions that are not dotted leave their words 0.
  for (std::uint32_t v : {0xFEEF04BDu, 0x00010000u, file_ms, file_ls, product_ms, product_ls, 0x3Fu, 0u,
                          0x4u, 0x1u, 0u, 0u, 0u})
    append32(fixed, v);
  char table[9];
  // 0x0409 and 1200 (0x04B0) give the table name "040904B0", which matches the Translation value
  // below.
  std::snprintf(table, sizeof table, "%04X%04X", kVersionLanguage, kVersionCodePage);
  Bytes translation;
  append16(translation, kVersionLanguage);
  append16(translation, kVersionCodePage);
  // StringFileInfo holds one string table, named by that hex text, whose children are the
  // key/value nodes. VarFileInfo holds Translation, a 4-byte binary value.
  const Bytes string_info =
      version_node("StringFileInfo", {}, 0, true, {version_node(table, {}, 0, true, texts)});
  const Bytes var_info =
      version_node("VarFileInfo", {}, 0, true, {version_node("Translation", translation, 4, false, {})});
  return version_node("VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), false,
                      {string_info, var_info});
}

Bytes apply_resource_changes(const Bytes& stub, const ResourceChanges& changes) {
  // With nothing to change, the stub is returned without being parsed.
  if (!changes.any()) return stub;
  const PeInfo pe = parse_pe(stub);
  const ResourceSection section = find_resource_section(stub, pe);
  std::vector<Resource> resources = read_resource_tree(section.bytes, section.virtual_address);
  if (!changes.icon.empty()) replace_icon_group(resources, read_ico(read_file(changes.icon), changes.icon));
  if (!changes.version.empty()) {
    // Every version resource is removed, whatever its name or language, and one (16, 1, 0x0409)
    // resource is added in their place.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) { return is_type(r, kRtVersion); }),
                    resources.end());
    Resource version;
    version.type.id = kRtVersion;
    version.name.id = 1;
    version.language = kVersionLanguage;
    version.data = version_resource(changes.version);
    resources.push_back(version);
  }
  // The manifest change runs last, on the list as the icon and version steps left it.
  if (changes.admin) require_administrator(resources);
  return replace_resource_section(stub, pe, write_resource_tree(resources, section.virtual_address));
}

}  // namespace mksfx
