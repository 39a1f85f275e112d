// The stub's resources as mksfx changes them: the program icon (--icon), the
// version information (--version-info) and the manifest's execution level
// (--admin). Reads the resource tree out of the stub's resource section,
// changes the resources asked for, keeps every other one as it was, and
// writes the tree back (pe.cpp puts the section in place). Formats: .ico
// files, icon groups, the version resource; not the PE layout.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bytes.hpp"

namespace mksfx {

struct ResourceChanges {
  std::string icon;  // an .ico file whose images replace the icon group's
  std::vector<std::pair<std::string, std::string>> version;  // key as written, value (UTF-8)
  bool admin = false;  // the manifest asks for requireAdministrator
  bool any() const { return !icon.empty() || !version.empty() || admin; }
};

// One resource: a type and a name, each a number or a UTF-16LE string, a
// language, and its data.
struct ResourceId {
  std::uint16_t id = 0;
  std::string name;  // UTF-16LE; empty: the resource is named by `id`
};
struct Resource {
  ResourceId type, name;
  std::uint16_t language = 0;
  std::uint32_t code_page = 0;
  Bytes data;
};

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;

// Every resource of a resource section whose directory sits at its start
// and whose data RVAs count from `section_va`. Throws Error when the tree
// is damaged or its data lies outside the section.
std::vector<Resource> read_resource_tree(const Bytes& section, std::uint32_t section_va);

// The section's bytes for `resources` at `section_va`, directories sorted as
// the loader searches them (named entries first, then numbers ascending).
Bytes write_resource_tree(std::vector<Resource> resources, std::uint32_t section_va);

// One image of an .ico file, with its directory entry.
struct IconImage {
  std::uint8_t width, height, colours, reserved;
  std::uint16_t planes, bit_count;
  Bytes data;
};

// The images of an .ico file; throws Error, naming `path`, for anything that
// is not an icon file whose every image is a bitmap or a PNG picture.
std::vector<IconImage> read_ico(const Bytes& file, const std::string& path);

// Replaces the images of the first icon group (or adds a group when there
// is none) with `images`, dropping the icons no other group uses.
void replace_icon_group(std::vector<Resource>& resources, const std::vector<IconImage>& images);

// Checks a --version-info KEY=VALUE argument: a standard key (any case; the
// standard spelling is returned) and a non-empty value; a FileVersion or
// ProductVersion of digits and dots must be one to four numbers of at most
// 65535.
std::pair<std::string, std::string> parse_version_info(const std::string& argument);

// The version resource holding `strings` (standard keys, UTF-8 values), its
// fixed part filled from dotted FileVersion and ProductVersion values.
Bytes version_resource(const std::vector<std::pair<std::string, std::string>>& strings);

// The stub with `changes` made to its resources; the stub itself when there
// are none.
Bytes apply_resource_changes(const Bytes& stub, const ResourceChanges& changes);

}  // namespace mksfx
