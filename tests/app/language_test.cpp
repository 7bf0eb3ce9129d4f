#include "app/language.h"

#include "app_test_util.h"
#include "basic_lib/paths.h"

#include <gtest/gtest.h>

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QByteArray ini = "[app]\nNAME=Vistra\nEMPTY=\n";
    for (int n : {248, 249, 255, 256, 300, 4095, 4096, 5000}) ini += "LEN" + QByteArray::number(n) + "=" + Text(n) + "\n";
    ini += "[TOOLBAR]\n12=Zoom in\n-1=Minus\n007=Leading\n";
    ini += "[DLG_SETTING]\n3=General\n";
    ASSERT_TRUE(app_test::WriteFile(tmp_.Path("lang/en.ini"), ini));
    paths::SetProgramFolderForTesting(tmp_.Path());
    SetCurrentLanguageFile("en.ini");
  }
  void TearDown() override {
    paths::SetProgramFolderForTesting(QString());
    SetCurrentLanguageFile("en.ini");
  }
  // Distinct characters so that a cut in the wrong place shows.
  static QByteArray Text(int n) {
    QByteArray t;
    for (int i = 0; i < n; ++i) t.append(char('a' + i % 26));
    return t;
  }
  app_test::TempFolder tmp_;
};

TEST_F(LanguageTest, LookUpByKey) {
  const struct {
    const char* section;
    const char* key;
    QByteArray expected;
  } cases[] = {
      {"app", "NAME", "Vistra"},
      {"APP", "name", "Vistra"},
      {"app", "MISSING", ""},
      {"nosection", "NAME", ""},
      {"app", "EMPTY", ""},
      {"app", "LEN248", Text(248)},
      {"app", "LEN249", Text(249)},
      {"app", "LEN255", Text(255)},
      {"app", "LEN256", Text(256)},
      {"app", "LEN300", Text(300)},
      {"app", "LEN4095", Text(4095)},
      {"app", "LEN4096", Text(4095)},
      {"app", "LEN5000", Text(4095)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetLanguageString(c.section, c.key), QString::fromLatin1(c.expected)) << c.section << "/" << c.key;
  }
}

TEST_F(LanguageTest, NumericKeys) {
  EXPECT_EQ(GetLanguageString("TOOLBAR", 12), "Zoom in");
  EXPECT_EQ(GetLanguageString("TOOLBAR", -1), "Minus");
  EXPECT_EQ(GetLanguageString("TOOLBAR", 7), "");  // the key is "7", not "007"
  EXPECT_EQ(GetLanguageString("TOOLBAR", 13), "");
}

TEST_F(LanguageTest, LoaderReadsItsOwnSection) {
  const CMultiLanguageLoader settings("DLG_SETTING");
  EXPECT_EQ(settings.GetString(3), "General");
  EXPECT_EQ(settings.GetString(12), "");
  CMultiLanguageLoader toolbar;
  toolbar.SetSection("TOOLBAR");
  EXPECT_EQ(toolbar.GetString(12), "Zoom in");
}

TEST_F(LanguageTest, CurrentFileDecides) {
  ASSERT_TRUE(app_test::WriteFile(tmp_.Path("lang/cn_simp.ini"), "[app]\nNAME=看图\n"));
  ASSERT_TRUE(SetCurrentLanguageFile("cn_simp.ini"));
  EXPECT_EQ(GetLanguageString("app", "NAME"), QString::fromUtf8("看图"));
  ASSERT_TRUE(SetCurrentLanguageFile("missing.ini"));
  EXPECT_EQ(GetLanguageString("app", "NAME"), "");  // no other language is tried
  EXPECT_FALSE(SetCurrentLanguageFile(QString(32, 'x')));
  EXPECT_EQ(CurrentLanguageFile(), "missing.ini");
}

TEST_F(LanguageTest, BadFilesGiveEmptyTexts) {
  QByteArray binary(2048, '\0');
  for (int i = 0; i < binary.size(); ++i) binary[i] = char((i * 97 + 13) & 0xFF);
  for (const QByteArray& bytes : {QByteArray(), binary, QByteArray("NAME=Vistra\n")}) {
    ASSERT_TRUE(app_test::WriteFile(tmp_.Path("lang/en.ini"), bytes));
    EXPECT_EQ(GetLanguageString("app", "NAME"), "");
  }
}

TEST_F(LanguageTest, FolderFollowsProgramFolder) { EXPECT_EQ(LanguageFolder(), tmp_.Path("lang/")); }

}  // namespace

namespace {

// Every text the program looks up so far, in every shipped language.
TEST(ShippedLanguageFilesTest, HaveEveryKey) {
  const std::pair<const char*, const char*> keys[] = {
      {"app", "NAME"}, {"app", "LOAD_IMAGE_ERROR_TIP"}, {"FILE", "SUPPORT_FILE"}, {"FILE", "SAVE_ERROR"}};
  paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_SOURCE_DIR));
  for (const char* file : {"en.ini", "cn_simp.ini"}) {
    ASSERT_TRUE(SetCurrentLanguageFile(file));
    for (const auto& [section, key] : keys) EXPECT_FALSE(GetLanguageString(section, key).isEmpty()) << file << " " << key;
    EXPECT_TRUE(GetLanguageString("FILE", "SUPPORT_FILE").endsWith("||")) << file;
  }
  SetCurrentLanguageFile("en.ini");
  paths::SetProgramFolderForTesting(QString());
}

}  // namespace
