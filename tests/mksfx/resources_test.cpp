// The stub's resources as mksfx changes them: the resource tree read and
// written back, .ico files, the icon group, --version-info, and the resource
// section swapped in a fake stub (the real stubs are read back by other
// tools in tests/interop/test_resources.py).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pe.hpp"
#include "resources.hpp"
#include "support.hpp"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Round-trips resource trees through write_resource_tree and read_resource_tree. It checks
// read_ico, replace_icon_group, parse_version_info and version_resource on inputs built here, and
// runs apply_resource_changes on a fake stub that has a resource section and an optional
// relocation section. Resources are compared as text keys, so a failure prints readable type,
// name, language, code page and data. The damage tests go through error_of, which turns the thrown
// Error into its message so each case can look for a phrase. kVa is the virtual address that every
// tree here is written for and read against; writer and reader must agree on it.
constexpr std::uint32_t kVa = 0x3000;

// A numbered id has an empty name, so key prints its number.
ResourceId number(std::uint16_t id) { return ResourceId{id, {}}; }
// A named id keeps its name as UTF-16LE bytes: each ASCII character is followed by a zero byte.
ResourceId named(const char* ascii) {
  ResourceId r;
  for (const char* p = ascii; *p; ++p) r.name += std::string{*p, '\0'};
  return r;
}

Resource resource(ResourceId type, ResourceId name, std::uint16_t language, Bytes data) {
  Resource r;
  r.type = std::move(type);
  r.name = std::move(name);
  r.language = language;
  r.code_page = language;  // any value must survive
  r.data = std::move(data);
  return r;
}

// Renders a resource as type/name/language/code page=data, for example "3/1/1033/1033=first,
// English". A name is shown quoted, built from every other byte (the low bytes of its UTF-16LE
// form). An empty name falls back to the number.
std::string key(const Resource& r) {
  auto id = [](const ResourceId& i) {
    std::string ascii;
    for (std::size_t k = 0; k < i.name.size(); k += 2) ascii += i.name[k];
    return i.name.empty() ? std::to_string(i.id) : "'" + ascii + "'";
  };
  return id(r.type) + "/" + id(r.name) + "/" + std::to_string(r.language) + "/" +
         std::to_string(r.code_page) + "=" + std::string(r.data.begin(), r.data.end());
}

std::vector<std::string> keys(const std::vector<Resource>& rs) {
  std::vector<std::string> out;
  for (const Resource& r : rs) out.push_back(key(r));
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An icon image: a bitmap header saying `bits` and some bytes.
Bytes dib(std::uint16_t bits, std::size_t extra) {
  // The result is 40 header bytes, with biSize at 0 and the bit count at 14, followed by `extra`
  // bytes; every other byte is 0x5A. For example, dib(8, 2) is 42 bytes long.
  Bytes b(40 + extra, 0x5A);
  put32(b, 0, 40);
  put16(b, 14, bits);
  return b;
}

// Builds a .ico file: a 6-byte header (reserved 0, type `kind`, image count), then one 16-byte
// entry per image, then the images back to back. A kind of 2 marks a cursor file.
Bytes ico(const std::vector<std::pair<std::uint16_t, Bytes>>& images, std::uint16_t kind = 1) {
  Bytes f;
  append16(f, 0);
  append16(f, kind);
  append16(f, static_cast<std::uint16_t>(images.size()));
  // The first image starts right after the header and the entries, at 6 + 16n.
  std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [bits, data] : images) {
    // Width 32, height 32, no palette count and a reserved zero; planes 1 follows.
    const std::uint8_t head[4] = {32, 32, 0, 0};
    append_bytes(f, head, 4);
    append16(f, 1);
    append16(f, bits);
    append32(f, static_cast<std::uint32_t>(data.size()));
    append32(f, at);
    at += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& image : images) f.insert(f.end(), image.second.begin(), image.second.end());
  return f;
}

// Returns the message of the Error that f throws, or "(accepted)" when f returns normally;
// exceptions of other types pass through.
template <typename F>
std::string error_of(F f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(ResourceTree, WritesWhatItReadsSortedAsTheLoaderSearches) {
  const std::vector<Resource> given = {
      resource(number(24), number(1), 0, text("<assembly/>")),
      resource(number(3), number(2), 0x409, text("second image")),
      resource(named("zeta"), named("b"), 0, text("named type")),
      resource(number(3), number(1), 0x407, text("first, German")),
      resource(number(3), number(1), 0x409, text("first, English")),
      resource(named("Alpha"), number(7), 0, text("")),
      resource(number(3), named("X"), 0, text("named icon")),
  };
  const Bytes section = write_resource_tree(given, kVa);
  const std::vector<Resource> back = read_resource_tree(section, kVa);
  // Named entries come before numbered ones at each level. Numbers ascend, so 3 comes before 24,
  // and so do languages, so 0x407 (1031) comes before 0x409 (1033).
  EXPECT_EQ(keys(back), (std::vector<std::string>{
                            "'Alpha'/7/0/0=",
                            "'zeta'/'b'/0/0=named type",
                            "3/'X'/0/0=named icon",
                            "3/1/1031/1031=first, German",
                            "3/1/1033/1033=first, English",
                            "3/2/1033/1033=second image",
                            "24/1/0/0=<assembly/>",
                        }));
  // The first tree was written from an unsorted list and this one from the sorted read-back, so
  // equal bytes show that the writer's output does not depend on input order.
  EXPECT_EQ(write_resource_tree(back, kVa), section);
}

TEST(ResourceTree, RefusesDamage) {
  // A single resource gives one directory per level and one data entry, so every offset used in
  // the cases below is fixed.
  const Bytes good = write_resource_tree({resource(number(3), number(1), 0, text("image"))}, kVa);
  // Root 16+8, type dir 16+8, name dir 16+8, then the data entry at 72.
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
  } cases[] = {
      {"directory loops to the root", [](Bytes& b) { put32(b, 20, 0x80000000u); }, "reached twice"},
      {"type points at data", [](Bytes& b) { put32(b, 20, 72); }, "data instead of a directory"},
      {"entry count past the end", [](Bytes& b) { put16(b, 14, 0x4000); }, "outside the section"},
      {"data before the section", [](Bytes& b) { put32(b, 72, kVa - 4); }, "outside the section"},
      {"data past the section", [](Bytes& b) { put32(b, 76, 0x10000); }, "outside the section"},
      {"name string past the end", [](Bytes& b) { put32(b, 16, 0x80000000u | 0xFFF0); },
       "outside the section"},
  };
  // The root's only entry is at 16, with its name or id at 16 and its target at 20, where the high
  // bit marks a subdirectory. So 0x80000000 points back at the root, and 72 without the high bit
  // points at the data entry. A high bit at 16 turns the id into a name at offset 0xFFF0. Byte 14
  // is the root's count of id entries, and bytes 72 and 76 hold the data entry's address and size.
  for (const auto& c : cases) {
    Bytes b = good;
    c.damage(b);
    EXPECT_NE(error_of([&] { read_resource_tree(b, kVa); }).find(c.message), std::string::npos) << c.what;
  }
}

// The directory gives a bit count of 8 for the first image and 0 for the others. The PNG then
// reports 32, and the second bitmap reports the 4 from its own header.
TEST(IcoFile, TakesBitmapsAndPngPicturesAndFillsMissingDepths) {
  Bytes png = text("\x89PNG\r\n\x1a\n and the rest");
  const std::vector<IconImage> images = read_ico(ico({{8, dib(8, 100)}, {0, png}, {0, dib(4, 3)}}), "a.ico");
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].bit_count, 8);
  EXPECT_EQ(images[1].bit_count, 32);
  EXPECT_EQ(images[1].data, png);
  EXPECT_EQ(images[2].bit_count, 4);
  EXPECT_EQ(images[2].data, dib(4, 3));
}

TEST(IcoFile, RefusesWhatIsNotAnIcon) {
  // Dropping the last byte leaves image 1 one byte short of the size its entry claims.
  Bytes cut = ico({{4, dib(4, 10)}});
  cut.resize(cut.size() - 1);
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {text("plain text, not an icon"), "does not start with an icon directory"},
      {text("MZ"), "does not start with an icon directory"},
      {ico({{4, dib(4, 10)}}, 2), "holds cursors"},
      {ico({}), "holds no images"},
      {cut, "image 1 lies outside the file"},
      {ico({{4, dib(4, 10)}, {4, text("GIF89a and more bytes than a header has, forty or so..")}}),
       "image 2 is neither a bitmap nor a PNG picture"},
  };
  for (const auto& c : cases) {
    const std::string e = error_of([&] { read_ico(c.file, "x.ico"); });
    // Every message starts with this prefix, which names the option and the file.
    EXPECT_NE(e.find("--icon x.ico is not an icon file"), std::string::npos) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST(IconGroup, ReplacesTheFirstGroupsImagesAndKeepsThoseAnotherGroupShows) {
  // Builds an icon group: a 6-byte header, then a 14-byte entry per id with the id in the entry's
  // last two bytes and the rest zero.
  auto group = [](std::vector<std::uint16_t> ids) {
    Bytes g;
    append16(g, 0);
    append16(g, 1);
    append16(g, static_cast<std::uint16_t>(ids.size()));
    for (std::uint16_t id : ids) {
      g.resize(g.size() + 12, 0);
      append16(g, id);
    }
    return g;
  };
  // Group 1 shows icons 1 and 2, and group 9 shows icons 2 and 5, so only icon 1 belongs to group
  // 1 alone.
  std::vector<Resource> rs = {
      resource(number(kRtIcon), number(1), 0, text("old 1")),
      resource(number(kRtIcon), number(2), 0, text("shared")),
      resource(number(kRtIcon), number(5), 0, text("other")),
      resource(number(kRtGroupIcon), number(1), 0, group({1, 2})),
      resource(number(kRtGroupIcon), number(9), 0, group({2, 5})),
  };
  replace_icon_group(rs, read_ico(ico({{4, dib(4, 1)}, {8, dib(8, 2)}, {32, dib(32, 3)}}), "n.ico"));
  std::vector<std::string> icons;
  Bytes first;
  for (const Resource& r : rs) {
    if (r.type.id == kRtIcon) icons.push_back(std::to_string(r.name.id));
    if (r.type.id == kRtGroupIcon && r.name.id == 1) first = r.data;
  }
  // The ids are sorted as strings, which matches numeric order for single digits.
  std::sort(icons.begin(), icons.end());
  // Image 1 went; 2 and 5 stay for group 9; the new ones take 1, 3 and 4.
  EXPECT_EQ(icons, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // A header plus three 14-byte entries. Within an entry, the bit count is at 6, the size at 8 and
  // the id at 12.
  ASSERT_EQ(first.size(), 6u + 3 * 14);
  EXPECT_EQ(get16(first, 4), 3);
  EXPECT_EQ(get16(first, 6 + 6), 4);  // the bit count, from the directory
  // The second image, dib(8, 2), is 40 + 2 bytes.
  EXPECT_EQ(get32(first, 6 + 14 + 8), 42u);
  // The three entries take ids 1, 3 and 4, in order.
  EXPECT_EQ(get16(first, 6 + 12), 1);
  EXPECT_EQ(get16(first, 6 + 14 + 12), 3);
  EXPECT_EQ(get16(first, 6 + 28 + 12), 4);
}

TEST(VersionInfo, TakesTheStandardKeysAndDottedVersions) {
  // The key is matched without regard to case and returned in its standard spelling.
  EXPECT_EQ(parse_version_info("productname=Ostrel Demo"),
            (std::pair<std::string, std::string>{"ProductName", "Ostrel Demo"}));
  EXPECT_EQ(parse_version_info("FileVersion=1.0 beta").second, "1.0 beta");
  // Only the first '=' splits the argument, so the value keeps everything after it.
  EXPECT_EQ(parse_version_info("Comments=a=b").second, "a=b");
  const struct {
    const char* argument;
    const char* message;
  } refused[] = {
      {"Author=me", "one of the keys"},
      {"ProductName", "needs a value"},
      {"ProductName=", "needs a value"},
      {"FileVersion=1.2.3.4.5", "one to four numbers from 0 to 65535"},
      {"ProductVersion=1.65536", "one to four numbers"},
      {"FileVersion=1..2", "one to four numbers"},
      {"FileVersion=.", "one to four numbers"},
      {"CompanyName=\xff\xfe", "is not UTF-8"},
  };
  // Each refused argument must fail with an Error containing its phrase.
  for (const auto& c : refused)
    EXPECT_NE(error_of([&] { parse_version_info(c.argument); }).find(c.message), std::string::npos)
        << c.argument;
}

TEST(VersionInfo, FixedPartFromDottedVersions) {
  const Bytes v = version_resource({{"FileVersion", "1.2.3.4"}, {"ProductVersion", "65535.7"}});
  // "VS_VERSION_INFO" and its NUL take 32 bytes after the 6-byte header,
  // then 2 bytes of padding: the fixed part starts at 40.
  EXPECT_EQ(get16(v, 0), v.size());
  // 52 is the length of the fixed part, which starts at 40.
  EXPECT_EQ(get16(v, 2), 52);
  EXPECT_EQ(get32(v, 40), 0xFEEF04BDu);
  EXPECT_EQ(get32(v, 48), 0x00010002u);
  EXPECT_EQ(get32(v, 52), 0x00030004u);
  // "65535.7" fills the first product dword as 0xFFFF0007; its missing parts leave the second one
  // zero.
  EXPECT_EQ(get32(v, 56), 0xFFFF0007u);
  EXPECT_EQ(get32(v, 60), 0u);
}

// The fake stub with a resource section after .data, and optionally a base
// relocation section after that.
Bytes stub_with_resources(bool relocations, std::size_t trailing = 0) {
  // The stub uses the PE32 layout, so the section table follows a 224-byte optional header.
  Bytes b = make_fake_pe();
  const std::size_t opt = kFakePeOffset + 24, table = opt + 224;
  // Writes header slot i, appends the data at the current end of the file (0xA00 for the first
  // section), pads to 0x200 and sets NumberOfSections to i + 1. Sections must therefore be added
  // in order.
  auto section = [&](std::size_t i, const char* name, std::uint32_t va, const Bytes& data) {
    const std::size_t at = table + i * 40, raw = b.size();
    std::memcpy(&b[at], name, std::strlen(name));
    put32(b, at + 8, static_cast<std::uint32_t>(data.size()));
    put32(b, at + 12, va);
    put32(b, at + 16, static_cast<std::uint32_t>(align_up(data.size(), 0x200)));
    put32(b, at + 20, static_cast<std::uint32_t>(raw));
    b.insert(b.end(), data.begin(), data.end());
    b.resize(align_up(b.size(), 0x200), 0);
    put16(b, kFakePeOffset + 6, static_cast<std::uint16_t>(i + 1));
  };
  const Bytes tree = write_resource_tree({resource(number(kRtManifest), number(1), 0,
                                                   text("<x level=\"asInvoker\"/>"))},
                                         kVa);
  section(2, ".rsrc", kVa, tree);
  // Data directory 2, at optional header + 96 + 16, is the resource table; these two writes set
  // its address and size.
  put32(b, opt + 96 + 2 * 8, kVa);
  put32(b, opt + 96 + 2 * 8 + 4, static_cast<std::uint32_t>(tree.size()));
  // SizeOfImage is set to cover the .rsrc page at 0x3000.
  put32(b, opt + 56, 0x4000);
  if (relocations) {
    section(3, ".reloc", 0x4000, text("relocation blocks"));
    // Data directory 5 is the base relocation table; 17 is the length of "relocation blocks".
    put32(b, opt + 96 + 5 * 8, 0x4000);
    put32(b, opt + 96 + 5 * 8 + 4, 17);
    put32(b, opt + 56, 0x5000);
  }
  // Filler after the last section, for the case that must be refused.
  b.resize(b.size() + trailing, 0xEE);
  return b;
}

TEST(ResourceSection, GrowsInPlaceAndTheRelocationsMoveAlong) {
  for (bool relocations : {false, true}) {
    const Bytes stub = stub_with_resources(relocations);
    ResourceChanges changes;
    changes.admin = true;
    // 5000 characters alone are more than a 0x1000 page, so the section outgrows its slot and
    // anything after it has to move.
    changes.version = {{"FileDescription", std::string(5000, 'd')}};  // past one page
    const Bytes out = apply_resource_changes(stub, changes);
    const PeInfo pe = parse_pe(out);
    const ResourceSection res = find_resource_section(out, pe);
    // The resource section stays the third section, in place.
    EXPECT_EQ(res.index, 2u);
    const std::vector<Resource> back = read_resource_tree(res.bytes, kVa);
    // The new version resource sorts first and the manifest second; admin has turned asInvoker
    // into requireAdministrator.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::string(back[1].data.begin(), back[1].data.end()), "<x level=\"requireAdministrator\"/>");
    EXPECT_EQ(back[0].type.id, kRtVersion);
    // Everything before the section is as it was, but the headers.
    EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.begin() + 0xA00, out.begin() + 0x400));
    const std::size_t opt = kFakePeOffset + 24;
    EXPECT_EQ(get32(out, opt + 96 + 2 * 8 + 4), pe.sections[2].virtual_size);
    if (relocations) {
      ASSERT_EQ(pe.sections.size(), 4u);
      EXPECT_EQ(pe.sections[3].virtual_address, 0x6000u);  // 0x3000 + 0x2xxx, rounded up
      EXPECT_EQ(get32(out, opt + 96 + 5 * 8), 0x6000u);
      // The relocation data follows the resource data directly in the file.
      EXPECT_EQ(pe.sections[3].raw_offset, pe.sections[2].raw_offset + pe.sections[2].raw_size);
      EXPECT_EQ(std::string(out.begin() + pe.sections[3].raw_offset, out.begin() + pe.sections[3].raw_offset + 17),
                "relocation blocks");
      // 0x6000 plus one page for the relocations.
      EXPECT_EQ(get32(out, opt + 56), 0x7000u);
    } else {
      EXPECT_EQ(get32(out, opt + 56), 0x6000u);
    }
    // No bytes may follow the last section's raw data.
    EXPECT_EQ(out.size(), pe.sections.back().raw_offset + pe.sections.back().raw_size);
  }
}

TEST(ResourceSection, RefusesStubsItCannotRebuild) {
  ResourceChanges changes;
  changes.admin = true;
  Bytes no_manifest = stub_with_resources(false);
  // Capitalising the first letter of asInvoker leaves no manifest that asks for it.
  const std::size_t text_at = std::search(no_manifest.begin(), no_manifest.end(), "asInvoker",
                                          "asInvoker" + 9) - no_manifest.begin();
  no_manifest[text_at] = 'A';
  Bytes data_after = stub_with_resources(true);
  put32(data_after, kFakePeOffset + 24 + 96 + 5 * 8, 0);  // the last section is no longer relocations
  const struct {
    const char* what;
    Bytes stub;
    const char* message;
  } cases[] = {
      {"no resources", make_fake_pe(), "has no resource section"},
      {"data after the last section", stub_with_resources(false, 16), "data after its last section"},
      {"another section after the resources", data_after, "other than the base relocations"},
      {"no asInvoker manifest", no_manifest, "no manifest asking for asInvoker"},
  };
  // error_of runs a second time only to print the message when the check fails.
  for (const auto& c : cases)
    EXPECT_NE(error_of([&] { apply_resource_changes(c.stub, changes); }).find(c.message), std::string::npos)
        << c.what << ": " << error_of([&] { apply_resource_changes(c.stub, changes); });
  // Nothing to change: the stub is taken as it is, whatever it holds.
  EXPECT_EQ(apply_resource_changes(make_fake_pe(), {}), make_fake_pe());
}

}  // namespace
