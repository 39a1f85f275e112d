// The header strings block: layout and limits.
#include <gtest/gtest.h>

#include "headerstrings.hpp"

using namespace mksfx;

namespace {

TEST(HeaderStrings, FiveStringsInOrder) {
  HeaderTexts t;
  t.folder = "dir";
  t.message = "Go?";
  t.caption = "Cap";
  t.info = "i";
  const Bytes b = build_header_strings(t);
  EXPECT_EQ(std::string(b.begin(), b.end()), std::string("dir\0Ostrel mksfx\0Go?\0Cap\0i\0", 27));
  EXPECT_EQ(build_header_strings({}).size(), 17u);  // four empty strings and the maker text
}

TEST(HeaderStrings, Limits) {
  struct Case {
    std::size_t folder, message, caption, info;
    bool ok;
  };
  const Case cases[] = {
      {260, 0, 0, 0, true},   {261, 0, 0, 0, false}, {0, 513, 0, 0, true},
      {0, 514, 0, 0, false},  {0, 0, 64, 0, true},   {0, 0, 65, 0, false},
      {0, 0, 0, 511, true},   {0, 0, 0, 512, false},
      // Each within its own limit, together over the block's 1256 bytes: the
      // maker text and the five NULs take 17, leaving 1239 for the four texts.
      {260, 513, 64, 402, true}, {260, 513, 64, 403, false},
  };
  for (const Case& c : cases) {
    HeaderTexts t;
    t.folder.assign(c.folder, 'f');
    t.message.assign(c.message, 'm');
    t.caption.assign(c.caption, 'c');
    t.info.assign(c.info, 'i');
    SCOPED_TRACE(::testing::Message() << c.folder << "/" << c.message << "/" << c.caption << "/" << c.info);
    if (c.ok) {
      EXPECT_LE(build_header_strings(t).size(), 1256u);
    } else {
      EXPECT_THROW(build_header_strings(t), Error);
    }
  }
}

// The after-unzip command takes the maker text's place, its parameters
// after the separator; each at most 256 bytes.
TEST(HeaderStrings, RunCommandInTheSecondString) {
  struct Case {
    std::string command, params;
    bool ok;
    std::string second;
  };
  const Case cases[] = {
      {"setup.exe", "/quiet", true, "setup.exe\x1f/quiet"},
      {"setup.exe", "", true, "setup.exe"},
      {std::string(256, 'c'), std::string(256, 'p'), true,
       std::string(256, 'c') + "\x1f" + std::string(256, 'p')},
      {std::string(257, 'c'), "", false, ""},
      {"a.exe", std::string(257, 'p'), false, ""},
      {"a\x1f.exe", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 10) + "/" + c.params.substr(0, 10));
    HeaderTexts t;
    t.folder = "d";
    t.run_command = c.command;
    t.run_params = c.params;
    if (!c.ok) {
      EXPECT_THROW(build_header_strings(t), Error);
      continue;
    }
    const Bytes b = build_header_strings(t);
    EXPECT_EQ(std::string(b.begin(), b.end()), std::string("d\0", 2) + c.second + std::string("\0\0\0\0", 4));
  }
}

TEST(HeaderStrings, RefusesAnEmbeddedNul) {
  HeaderTexts t;
  t.message = std::string("a\0b", 3);
  EXPECT_THROW(build_header_strings(t), Error);
}

}  // namespace
