// Entry names in a Windows code page: conversion from UTF-8 for each kind
// of page, refusals, and the check of names already in a page. The expected
// bytes are those of Python's codecs for the same pages.
#include <gtest/gtest.h>

#include "codepage.hpp"
#include "support.hpp"

using namespace mksfx;

namespace {

TEST(CodePage, ConvertsUtf8NamesToEachKindOfPage) {
  struct Case {
    const char* utf8;
    int page;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain.txt", 1252, "plain.txt"},
      {"Caf\xC3\xA9.txt", 1252, "Caf\xE9.txt"},
      {"\xE2\x82\xAC.txt", 1252, "\x80.txt"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", 1250, "\xA3\xF3" "d\x9F.txt"},
      {"\xD0\x9F\xD1\x80\xD0\xB8.txt", 1251, "\xCF\xF0\xE8.txt"},
      {"\xCE\xA9.txt", 1253, "\xD9.txt"},
      {"\xE0\xB9\x84\xE0\xB8\x97.txt", 874, "\xE4\xB7.txt"},
      // A trail byte that is "\" in ASCII: the stub must step by characters.
      {"\xE3\x82\xBD" "file.txt", 932, "\x83\x5C" "file.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC/a.txt", 932, "\x93\xFA\x96{/a.txt"},
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", 936, "\xD6\xD0\xCE\xC4.txt"},
      {"\xED\x95\x9C\xEA\xB5\xAD.txt", 949, "\xC7\xD1\xB1\xB9.txt"},
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", 950, "\xA4\xA4\xA4\xE5.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(utf8_to_code_page(c.utf8, c.page), c.bytes);
    EXPECT_TRUE(valid_in_code_page(c.bytes, c.page));
  }
}

TEST(CodePage, RefusesWhatThePageCannotHold) {
  struct Case {
    const char* utf8;
    int page;
    const char* message;
  };
  const Case cases[] = {
      {"\xCE\xA9.txt", 1252, "cannot be written in code page 1252"},
      {"Caf\xC3\xA9.txt", 932, "cannot be written in code page 932"},
      {"\xE3\x82\xBD.txt", 1251, "cannot be written in code page 1251"},
      // Characters the C library writes as a look-alike of the page: the yen
      // sign would come back as a separator, the overline as "~".
      {"a\xC2\xA5" "b.txt", 932, "cannot be written in code page 932"},
      {"\xE2\x80\xBE.txt", 932, "cannot be written in code page 932"},
      {"Cafe\xCC\x81.txt", 1252, "cannot be written"},  // a combining accent
      {"bad\xFF.txt", 1252, "is not UTF-8"},
      {"cut\xC3", 1252, "is not UTF-8"},
      {"a\xC0\xAF" "b", 1252, "is not UTF-8"},       // an overlong "/"
      {"\xED\xA0\x80.txt", 1252, "is not UTF-8"},    // a surrogate
      {"\xF4\x90\x80\x80.txt", 1252, "is not UTF-8"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    try {
      utf8_to_code_page(c.utf8, c.page);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// UTF-8 as the engine's decoder reads it, into UTF-16 for resources and
// wide characters for comparing names: a character past U+FFFF is a pair
// in the one, one character in the other.
TEST(CodePage, Utf8AsUtf16AndWide) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_EQ(utf8_to_utf16le(text, "it"), std::string("a\0\xE9\0\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(utf8_to_wide(text), L"a\u00E9\U0001F600");
  EXPECT_TRUE(is_utf8(text));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xC3"}) {
    EXPECT_FALSE(is_utf8(bad)) << bad;
    EXPECT_EQ(utf8_to_wide(bad), L"") << bad;
    EXPECT_THROW(utf8_to_utf16le(bad, "it"), Error) << bad;
  }
}

TEST(CodePage, ChecksNamesAlreadyInAPage) {
  struct Case {
    std::string bytes;
    int page;
    bool valid;
  };
  const Case cases[] = {
      {"Caf\xE9.txt", 1252, true},
      {"\x81.txt", 1252, false},       // no character at 0x81
      {"\x83\x5C" "a", 932, true},
      {"a\x83", 932, false},           // a lead byte without its trail
      {"\x83\x20", 932, false},        // a trail byte out of range
      {"\xD6\xD0", 936, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(valid_in_code_page(c.bytes, c.page), c.valid);
  }
}

TEST(CodePage, KnowsTheWindowsAnsiPagesOnly) {
  for (int page : {874, 932, 936, 949, 950, 1250, 1252, 1258}) EXPECT_NO_THROW(check_code_page(page));
  for (int page : {0, 437, 850, 1200, 1259, 65001}) EXPECT_THROW(check_code_page(page), Error);
}

}  // namespace
