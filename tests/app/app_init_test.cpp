#include "app/app_init.h"

#include "app/app_config.h"
#include "app/language.h"
#include "app/log/my_log.h"
#include "app_test_util.h"
#include "basic_lib/paths.h"
#include "basic_lib/system_info.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The process-wide steps run once per process, as at start of the viewer.
TEST(AppInitTest, StaticInitialisationSteps) {
  app_test::TempFolder program;
  ASSERT_TRUE(app_test::WriteFile(program.Path("lang/en.ini"), "[app]\nNAME=Vistra Test\n"));
  ASSERT_TRUE(app_test::WriteFile(program.Path("lang/cn_simp.ini"), "[app]\nNAME=Vistra 看图\n"));
  paths::SetProgramFolderForTesting(program.Path());
  system_info::SetLocaleNameForTesting("zh-CN");
  const QString data = paths::UserDataFolder();
  ASSERT_TRUE(app_test::WriteFile(data + "main.log.on", ""));
  ASSERT_FALSE(QFileInfo(data + "temp/crash").isDir());

  app_init::RunStaticInit();

  EXPECT_EQ(app_init::ApplicationName(), QString::fromUtf8("Vistra 看图"));
  EXPECT_EQ(CAppConfig::Instance().language_id, "cn_simp.ini");
  EXPECT_EQ(CAppConfig::Instance().ConfigFile(), data + "config.ini");
  EXPECT_TRUE(QFileInfo(data + "temp/crash").isDir());
  EXPECT_FALSE(QFileInfo::exists(data + "config.ini"));  // loading never writes
  CMyLog::Instance().Close();
  EXPECT_TRUE(QString::fromUtf8(app_test::ReadFile(data + "main.log")).contains("CAppConfig:" + data + "config.ini"));

  system_info::SetLocaleNameForTesting(QString());
  paths::SetProgramFolderForTesting(QString());
  SetCurrentLanguageFile("en.ini");
}

TEST(AppInitTest, UserFoldersCreatedWhenMissing) {
  const QString data = paths::UserDataFolder();
  QDir(data + "temp").removeRecursively();
  EXPECT_TRUE(app_init::EnsureUserFolders());
  EXPECT_TRUE(QFileInfo(data + "temp/crash").isDir());
  EXPECT_TRUE(app_init::EnsureUserFolders());  // already there
}

}  // namespace
