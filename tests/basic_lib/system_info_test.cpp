#include "basic_lib/system_info.h"

#include "child_test.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, FileVersionHasFourParts) {
  const QString version = system_info::FileVersion();
  EXPECT_EQ(version.split('.').size(), 4) << version.toStdString();
  EXPECT_TRUE(version.startsWith(QStringLiteral(VISTRA_VERSION) + '.')) << version.toStdString();
}

TEST(SystemInfo, PosixLocalesBecomeHyphenatedNames) {
  const char* cases[][2] = {
      {"zh_CN.UTF-8", "zh-CN"}, {"zh_TW", "zh-TW"}, {"sr_RS@latin", "sr-RS"}, {"de_DE.utf8@euro", "de-DE"},
      {"pt", "pt"},             {"C", "en-US"},     {"POSIX", "en-US"},      {"", "en-US"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_info::LocaleNameFromPosix(c[0]), QString(c[1])) << c[0];
}

TEST(SystemInfo, LocaleOverrideAndRestore) {
  const QString real = system_info::DefaultLocaleName();
  EXPECT_FALSE(real.contains('_'));
  system_info::SetLocaleNameForTesting("ja-JP");
  EXPECT_EQ(system_info::DefaultLocaleName(), "ja-JP");
  system_info::SetLocaleNameForTesting(QString());
  EXPECT_EQ(system_info::DefaultLocaleName(), real);
}

TEST(SystemInfoHelper, DISABLED_ReportLocale) {
  if (!child_test::IsChild("VISTRA_EXPECT_LOCALE")) GTEST_SKIP() << "runs only as a child of LocaleFromEnvironment";
  EXPECT_EQ(system_info::DefaultLocaleName(), qEnvironmentVariable("VISTRA_EXPECT_LOCALE"));
}

TEST(SystemInfo, LocaleFromTheEnvironmentOfTheProcess) {
  // The system locale is fixed when a process starts, so each environment gets its own process.
  const char* cases[][2] = {{"zh_CN.UTF-8", "zh-CN"}, {"fr_CA.UTF-8", "fr-CA"}};
  for (const auto& c : cases) {
    QProcess child;
    QProcessEnvironment env;
    env.insert("LC_ALL", c[0]);
    env.insert("VISTRA_EXPECT_LOCALE", c[1]);
    child_test::Start(child, "SystemInfoHelper.DISABLED_ReportLocale", env);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << c[0] << "\n" << child.readAllStandardOutput().toStdString();
  }
}

TEST(SystemInfo, WorkAreaFromThePrimaryScreen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect g = screen->availableGeometry();
  const RECT area = system_info::WorkArea();
  EXPECT_EQ(area, (RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()}));  // right, bottom exclusive

  const RECT pinned{0, 0, 1920, 1040};
  system_info::SetWorkAreaForTesting(&pinned);
  EXPECT_EQ(system_info::WorkArea(), pinned);
  system_info::SetWorkAreaForTesting(nullptr);
  EXPECT_EQ(system_info::WorkArea(), area);
}

}  // namespace
