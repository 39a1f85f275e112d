// Entry names as the self-extractor reads them: the stub's own rules run
// on UTF-8 names or under the image's code page, files it would take for
// folders, names that are one file on Windows, and one message naming
// every refused entry.
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "namecheck.hpp"

using namespace mksfx;

namespace {

EntryName entry(const std::string& name) {
  EntryName e;
  e.name = name;
  e.folder = !name.empty() && name.back() == '/';
  e.shown = name;
  return e;
}

// The message for the names, or "" when they pass.
std::string refusal(const std::vector<EntryName>& names, const NameForm& form = names_in_page(1252)) {
  try {
    check_entry_names(names, form);
    return "";
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(EntryNames, TheStubsRulesUnderTheCodePage) {
  struct Case {
    std::string name;
    int page;
    const char* refused;  // a piece of the reason, or nullptr when the name passes
  };
  const char* stub = "names the self-extractor refuses";
  const char* folder_like = "which the self-extractor takes for folders";
  const Case cases[] = {
      {"b:colon.txt", 1252, stub},
      {"CON.txt", 1252, stub},
      {"con", 1252, stub},
      {"nul .txt", 1252, stub},
      {"sub/COM1.log", 1252, stub},
      {"LPT\xB9", 1252, stub},  // superscript one
      {"a*b", 1252, stub},
      {"q?.txt", 1252, stub},
      {"pipe|x", 1252, stub},
      {"trail.", 1252, stub},
      {"trail ", 1252, stub},
      {"dir./x", 1252, stub},
      {"ctl\x01.txt", 1252, stub},
      {"tab\t", 1252, stub},
      {std::string("nul\0byte", 8), 1252, stub},
      {"..", 1252, stub},
      {"../up.txt", 1252, stub},
      {"a/../../up.txt", 1252, stub},
      {"//server/x", 1252, stub},
      {"end\\", 1252, folder_like},
      {"sub\\end\\", 1252, folder_like},
      {"a\x83", 932, stub},  // a lead byte without its second byte
      {"plain.txt", 1252, nullptr},
      {"sub/", 1252, nullptr},
      {"sub\\x.txt", 1252, nullptr},  // old writers' separator
      {"/lead.txt", 1252, nullptr},   // the stub drops one leading separator
      {"a..b", 1252, nullptr},
      {".hidden", 1252, nullptr},
      {"CONSOLE.txt", 1252, nullptr},
      {"COM10", 1252, nullptr},
      {"Caf\xE9.txt", 1252, nullptr},
      // The second byte of a double-byte character may be "\" or "|": it is
      // neither a separator nor a refused character there.
      {"\x83\x5C", 932, nullptr},
      {"\x83\x7C.txt", 932, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + std::to_string(c.page));
    const std::string message = refusal({entry(c.name)}, names_in_page(c.page));
    if (!c.refused) {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_NE(message.find(c.refused), std::string::npos) << message;
  }
}

// UTF-8 names as the NT family reads them, with 932 as the page of
// unmarked --zip names: its lead bytes must not apply to UTF-8, where 81 is
// the last byte of "\xC4\x81" (a with macron) and "\" after it a separator.
TEST(EntryNames, TheStubsRulesOnUtf8Names) {
  const NameForm utf8{true, 932};
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string longest;
  for (int i = 0; i < 50; ++i) longest += emoji;  // 200 bytes
  struct Case {
    std::string name;
    const char* refused;  // a piece of the reason, or nullptr when the name passes
  };
  const char* stub = "names the self-extractor refuses";
  const Case cases[] = {
      {"COM\xC2\xB9", stub},  // superscript one
      {"sub/lpt\xC2\xB3.txt", stub},
      {"CON.txt", stub},
      {"a*b", stub},
      {"x\xC4\x81\\..\\..\\up.txt", stub},
      {longest + "x", "names longer than 200 bytes"},
      {"end\\", "which the self-extractor takes for folders"},
      {longest, nullptr},
      {"\xC4\x81.txt", nullptr},  // 81 2E would be a lead byte without its second
      {"\xD0\x9F\xD1\x80\xD0\xB8/\xCE\xB1 " + emoji + ".txt", nullptr},  // mixed scripts
      {"COM\xC2\xB9" "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = refusal({entry(c.name)}, utf8);
    if (!c.refused) {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_NE(message.find(c.refused), std::string::npos) << message;
  }
}

TEST(EntryNames, NamesOfOneFileOnWindows) {
  struct Case {
    std::vector<std::string> names;
    int page;
    const char* clash;  // the pair named, or nullptr when they pass
  };
  const Case cases[] = {
      {{"README.txt", "Readme.TXT"}, 1252, "\"README.txt\" and \"Readme.TXT\""},
      {{"sub/a.txt", "SUB\\A.TXT"}, 1252, "\"sub/a.txt\" and \"SUB\\A.TXT\""},
      {{"x.txt", "x.txt"}, 1252, "\"x.txt\" and \"x.txt\""},
      {{"Caf\xE9.txt", "CAF\xC9.TXT"}, 1252, "and"},  // letters beyond ASCII too
      {{"\xE4.txt", "\xC4.txt"}, 1251, "and"},  // Cyrillic de, small and capital
      // A file where another entry needs a folder, either way round.
      {{"a/b", "a/b/"}, 1252, "\"a/b\" and \"a/b/\""},
      {{"a/b", "a/b/c"}, 1252, "\"a/b\" and \"a/b/c\""},
      {{"A/B/c", "a/b"}, 1252, "\"A/B/c\" and \"a/b\""},
      {{"/top.txt", "top.txt"}, 1252, "and"},
      // Folders in two spellings are one folder: nothing is lost.
      {{"Docs/", "docs/", "DOCS/x.txt"}, 1252, nullptr},
      {{"a.txt", "a.txt.bak", "a/"}, 1252, nullptr},
      // Bytes that are ASCII letters when taken alone are second bytes of
      // two different characters here.
      {{"\x83\x41", "\x83\x61"}, 932, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + ", " + c.names[1]);
    std::vector<EntryName> names;
    for (const std::string& n : c.names) names.push_back(entry(n));
    const std::string message = refusal(names, names_in_page(c.page));
    if (!c.clash) {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_NE(message.find("names of one file on Windows"), std::string::npos) << message;
    EXPECT_NE(message.find(c.clash), std::string::npos) << message;
  }
}

// Windows folds case by UTF-16 units: a character past U+FFFF has none.
TEST(EntryNames, Utf8NamesOfOneFileOnWindows) {
  struct Case {
    std::vector<std::string> names;
    bool clash;
  };
  const Case cases[] = {
      {{"\xD0\x9F\xD1\x80\xD0\xB8.txt", "\xD0\x9F\xD0\xA0\xD0\x98.TXT"}, true},  // При, ПРИ
      {{"\xCE\xB1/x", "\xCE\x91/X"}, true},                                        // α/, Α/
      {{"\xF0\x9F\x98\x80.txt", "\xF0\x9F\x98\x80.TXT"}, true},
      {{"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"}, false},  // Deseret small and capital
      {{"Caf\xC3\xA9", "Cafe"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + ", " + c.names[1]);
    const std::string message = refusal({entry(c.names[0]), entry(c.names[1])}, NameForm());
    EXPECT_EQ(message.find("names of one file on Windows") != std::string::npos, c.clash)
        << message;
  }
}

TEST(EntryNames, OneMessageNamesEveryRefusedEntry) {
  std::vector<EntryName> names = {entry("ok.txt"), entry("a*b"), entry("end\\"),
                                  entry("README.txt"), entry("CON.txt"), entry("Readme.TXT"),
                                  entry("bell\x07")};
  EntryName unconvertible = entry("");
  unconvertible.shown = "\xCE\xA9.txt";
  unconvertible.refused = "names that cannot be written in code page 1252";
  names.push_back(unconvertible);
  const std::string message = refusal(names);
  EXPECT_EQ(message.rfind("nothing was built", 0), 0u) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
  for (const char* named : {"\"a*b\"", "\"end\\\"", "\"CON.txt\"", "\"bell\\x07\"",
                            "\"README.txt\" and \"Readme.TXT\"",
                            "code page 1252: \"\xCE\xA9.txt\""})
    EXPECT_NE(message.find(named), std::string::npos) << named << " in " << message;
  EXPECT_EQ(message.find("ok.txt"), std::string::npos);
  // Each reason once, its names after it.
  EXPECT_NE(message.find("\"a*b\", \"CON.txt\", \"bell\\x07\""), std::string::npos) << message;
}

TEST(EntryNames, WindowsNameKey) {
  const NameForm cp1252 = names_in_page(1252), utf8;
  EXPECT_EQ(windows_name_key("sub\\Read Me.txt", cp1252), L"SUB/READ ME.TXT");
  EXPECT_EQ(windows_name_key("./a//b/", cp1252), L"A/B");
  EXPECT_EQ(windows_name_key("caf\xE9", cp1252), L"CAF\u00C9");
  EXPECT_EQ(windows_name_key("\x83\x5C" "a", names_in_page(932)), L"\u30BDA");
  EXPECT_EQ(windows_name_key("\x81", cp1252), L"");  // no character of the page
  EXPECT_EQ(windows_name_key("./caf\xC3\xA9\\\xF0\x9F\x98\x80", utf8), L"CAF\u00C9/\U0001F600");
  EXPECT_EQ(windows_name_key("caf\xE9", utf8), L"");  // not UTF-8
}

}  // namespace
