#include "app/command_line.h"

#include "app_test_util.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Switches = std::vector<std::pair<QString, QString>>;

struct TokenCase {
  const char* name;
  QString text;
  Switches switches;
  QStringList plain;
};

// The case's name, so that a failure and the test's name show which case it is, not the object's bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

Switches SwitchesOf(const CCommandLine& cl) {
  Switches out;
  for (const auto& [k, v] : cl.Switches()) out.emplace_back(k, v);
  return out;
}

class TokeniserTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokeniserTest, SplitsIntoSwitchesAndPlainArguments) {
  const TokenCase& c = GetParam();
  CCommandLine cl;
  cl.Parse(c.text);
  EXPECT_EQ(SwitchesOf(cl), c.switches);
  QStringList plain;
  cl.GetPlainArguments(plain);
  EXPECT_EQ(plain, c.plain);
  EXPECT_EQ(cl.GetRawCommandLine(), c.text);
}

const TokenCase kTokenCases[] = {
    {"Empty", "", {}, {}},
    {"AllSpaces", "    ", {}, {}},
    {"LoneHyphenAndSlashArePlain", "- /", {}, {"-", "/"}},
    {"BarePrefixesAreDropped", "-- /- x", {}, {"x"}},
    {"FromWithQuotedPath", "--from=desktop \"/a b/c.jpg\"", {{"from", "desktop"}}, {"\"/a b/c.jpg\""}},
    {"UnquotedPathSplits", "my photos/c.jpg", {}, {"my", "photos/c.jpg"}},
    {"AbsolutePathLooksLikeSwitch", "/home/a.jpg", {{"home/a.jpg", ""}}, {}},
    {"QuotedValueStripped", "--from=\"a b\"", {{"from", "a b"}}, {}},
    {"SlashSwitch", "/install", {{"install", ""}}, {}},
    {"FourPrefixes", "-a --b /c /-d", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}, {}},
    {"ThirdHyphenBelongsToName", "---x", {{"-x", ""}}, {}},
    {"LastOccurrenceWins", "-x=1 -x", {{"x", ""}}, {}},
    {"LaterValueReplaces", "-x -x=2", {{"x", "2"}}, {}},
    {"EscapedQuoteDoesNotToggle", "a\\\"b c", {}, {"a\\\"b", "c"}},
    {"EscapedQuoteInsideQuotes", "\"a\\\" b\" c", {}, {"\"a\\\" b\"", "c"}},
    {"QuoteAtStartToggles", "\"x y\"", {}, {"\"x y\""}},
    {"SingleQuoteValueKept", "--v=\"", {{"v", "\""}}, {}},
    {"EmptyQuotedValue", "--v=\"\"", {{"v", ""}}, {}},
    {"OnlyOuterQuotesStripped", "--v=\"a\"b\"", {{"v", "a\"b"}}, {}},
    {"EmptyName", "--=x", {{"", "x"}}, {}},
    {"FirstEqualsSplits", "-a=b=c", {{"a", "b=c"}}, {}},
    {"EqualsInsideQuotesCounts", "-a\"=b\"", {{"a\"", "b\""}}, {}},
    {"TabIsOrdinary", "a\tb  -c\td", {{"c\td", ""}}, {"a\tb"}},
    {"UnclosedQuoteRunsToEnd", "x \"y z", {}, {"x", "\"y z"}},
    {"CaseKept", "--Setting --setting", {{"Setting", ""}, {"setting", ""}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TokeniserTest, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineQueryTest, AnyPrefixFindsAnySpelling) {
  for (const QString written : {"-setting", "--setting", "/setting", "/-setting"}) {
    CCommandLine cl;
    cl.Parse(written);
    for (const QString asked : {"setting", "-setting", "--setting", "/setting", "/-setting"})
      EXPECT_TRUE(cl.HasSwitch(asked)) << written.toStdString() << " asked " << asked.toStdString();
    EXPECT_FALSE(cl.HasSwitch("Setting"));
    EXPECT_FALSE(cl.HasSwitch("--Setting"));
  }
}

TEST(CommandLineQueryTest, EmptyRemainderNeverPresent) {
  CCommandLine cl;
  cl.Parse("--=x");  // a switch with the empty name
  EXPECT_TRUE(cl.HasSwitch(""));
  EXPECT_FALSE(cl.HasSwitch("--"));
  EXPECT_FALSE(cl.HasSwitch("/-"));
  EXPECT_FALSE(cl.HasSwitch("-"));
}

TEST(CommandLineQueryTest, SwitchValue) {
  CCommandLine cl;
  cl.Parse("--from=desktop /install");
  QString value = "stale";
  EXPECT_TRUE(cl.GetSwitchValue("--from", value));
  EXPECT_EQ(value, "desktop");
  EXPECT_TRUE(cl.GetSwitchValue("install", value));
  EXPECT_EQ(value, "");
  value = "stale";
  EXPECT_FALSE(cl.GetSwitchValue("LockscreenSet", value));
  EXPECT_EQ(value, "");
}

TEST(CommandLineQueryTest, ParseAppends) {
  CCommandLine cl;
  cl.Parse("-a x");
  cl.Parse("-b y");
  QStringList plain;
  cl.GetPlainArguments(plain);
  EXPECT_EQ(plain, QStringList({"x", "y"}));
  EXPECT_TRUE(cl.HasSwitch("a"));
  EXPECT_EQ(cl.GetRawCommandLine(), "-b y");
}

class FilePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_test::WriteFile(tmp_.Path("viewer.exe"), "x"));
    ASSERT_TRUE(app_test::WriteFile(tmp_.Path("UPPER.EXE"), "x"));
    ASSERT_TRUE(app_test::WriteFile(tmp_.Path("photo.jpg"), "x"));
    ASSERT_TRUE(app_test::WriteFile(tmp_.Path("with space.png"), "x"));
    ASSERT_TRUE(QDir().mkpath(tmp_.Path("album.exe.d")));
    old_cwd_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp_.Path()));
  }
  void TearDown() override { QDir::setCurrent(old_cwd_); }
  // Relative names: an absolute Linux path would read as a "/" switch unless quoted.
  static QString P(const QString& name) { return name; }
  app_test::TempFolder tmp_;
  QString old_cwd_;
};

TEST_F(FilePathTest, FirstExistingNonExeArgument) {
  struct Case {
    QString text;
    QString expected;
  };
  const Case cases[] = {
      {"", ""},
      {P("missing.jpg"), ""},
      {P("viewer.exe") + " " + P("photo.jpg"), P("photo.jpg")},
      {"\"" + P("viewer.exe") + "\" --from=x \"" + P("photo.jpg") + "\"", P("photo.jpg")},
      {P("UPPER.EXE"), P("UPPER.EXE")},
      {P("album.exe.d"), P("album.exe.d")},
      {"\"" + P("with space.png") + "\"", P("with space.png")},
      {P("with space.png"), ""},
      {P("photo.jpg") + " " + P("album.exe.d"), P("photo.jpg")},
      {"\"" + P("photo.jpg"), ""},  // unbalanced quote stays, so nothing exists
      {"\"" + tmp_.Path("photo.jpg") + "\"", tmp_.Path("photo.jpg")},
  };
  for (const Case& c : cases) {
    CCommandLine cl;
    cl.Parse(c.text);
    EXPECT_EQ(cl.GetFilePath(), c.expected) << c.text.toStdString();
  }
}

TEST_F(FilePathTest, ArgumentsJoinedSoThatPathsSurvive) {
  // What the process gets as argv: absolute and relative paths, switches, a value with a space.
  const QStringList argv = {tmp_.Path("photo.jpg"), "--from=my desk", "/install", "with space.png"};
  CCommandLine cl;
  cl.Parse(CCommandLine::FromArguments(argv));
  EXPECT_EQ(cl.GetFilePath(), tmp_.Path("photo.jpg"));
  QString from;
  EXPECT_TRUE(cl.GetSwitchValue("from", from));
  EXPECT_EQ(from, "my desk");
  EXPECT_TRUE(cl.HasSwitch("install"));

  CCommandLine relative;
  relative.Parse(CCommandLine::FromArguments({"with space.png"}));
  EXPECT_EQ(relative.GetFilePath(), tmp_.Path("with space.png"));  // made absolute for hand-overs
}

}  // namespace
