#include "basic_lib/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(Strings, LogicalCompareTable) {
  struct Case { const char* a; const char* b; int expected; };
  const Case cases[] = {
      {"img2", "img10", -1},
      {"Img1", "img2", -1},
      {"IMG10.jpg", "img10.JPG", 0},
      {"a", "a1", -1},
      {"a.jpg", "a1.jpg", -1},            // the period sorts before digits
      {"a.jpg", "a (2).jpg", -1},         // ... and before other characters
      {"a1b", "ab", -1},                  // digits before letters
      {"st2ring", "string2", -1},
      {"01", "1", -1},                    // equal numbers: more leading zeros first
      {"a001", "a01", -1},
      {"a1b1", "a01b2", -1},              // zeros decide only when all else is equal
      {"a01b2", "a1b2", -1},
      {"a01b3", "a1b2", 1},
      {"0", "00", 1},
      {"x99999999999999999999999", "x100000000000000000000000", -1},  // longer than 64 bits
      {"x18446744073709551617", "x18446744073709551616", 1},
      {"", "", 0},
      {"", "a", -1},
      {"_a", "a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings::CompareLogical(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(strings::CompareLogical(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(Strings, LogicalSortOfAFolder) {
  std::vector<QString> names = {"img10.jpg", "IMG2.jpg", "img1.jpg", "img.jpg", "img01.jpg", "Img1a.jpg", "b.jpg"};
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return strings::CompareLogical(a, b) < 0;
  });
  const std::vector<QString> expected = {"b.jpg",     "img.jpg",  "img01.jpg", "img1.jpg",
                                         "Img1a.jpg", "IMG2.jpg", "img10.jpg"};
  EXPECT_EQ(names, expected);
}

TEST(Strings, CompareNoCaseAndContains) {
  EXPECT_EQ(strings::CompareNoCase("Photo.JPG", "photo.jpg"), 0);
  EXPECT_EQ(strings::CompareNoCase("img10", "img2"), -1);  // plain text order
  EXPECT_EQ(strings::CompareNoCase("b", "A"), 1);
  EXPECT_EQ(strings::CompareNoCase(QString::fromUtf8("\xC3\x84"), QString::fromUtf8("\xC3\xA4")), 0);
  EXPECT_TRUE(strings::ContainsNoCase(",jpg,jpeg,", ",JPEG,"));
  EXPECT_FALSE(strings::ContainsNoCase(",jpg,jpeg,", ",,"));
  EXPECT_FALSE(strings::ContainsNoCase("abc", ""));
}

TEST(Strings, StrToIntFollowsTheShell) {
  struct Case { const char* text; int expected; };
  const Case cases[] = {
      {"42", 42},  {"-12abc", -12}, {"abc", 0},        {"", 0},       {" 5", 0},
      {"+5", 0},   {"-", 0},        {"007", 7},        {"1_2", 1},    {"--3", 0},
      {"2147483647", 2147483647},   {"2147483648", std::numeric_limits<int>::min()},
      {"4294967596", 300},           // low 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(strings::StrToInt(c.text), c.expected) << c.text;
}

TEST(Strings, StrToInt64ReadsConfigurationNumbers) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case { const char* text; std::int64_t expected; };
  const Case cases[] = {
      {"99", 99},
      {"  \t-5x", -5},
      {"+7", 7},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"123456789012345678901234567890", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"4294967297", 4294967297LL},
  };
  for (const Case& c : cases) EXPECT_EQ(strings::StrToInt64(c.text), c.expected) << c.text;
}

}  // namespace
