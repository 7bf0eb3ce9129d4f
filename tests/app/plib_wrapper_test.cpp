// The optional companion library and the tray program: both missing is the normal case on Linux,
// and then nothing may happen at all (least of all the end of the process).
#include "app/plib_wrapper.h"

#include "app_test_util.h"
#include "basic_lib/named_mutex.h"
#include "common/test_env.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(PLibWrapper, MissingLibrarySkipsEveryCall) {
  app_test::TempFolder program;
  CPLibWrapper wrapper(program.Path());
  EXPECT_FALSE(wrapper.IsLoaded());
  EXPECT_EQ(wrapper.GetQuickIndex(), 0);
  EXPECT_EQ(wrapper.SetQuickIndex(1), 0);
  // Still running afterwards is the point: the usage event is skipped, not fatal.
  EXPECT_FALSE(CPLibWrapper::SendStatUrl(QStringLiteral("main"), QStringLiteral("open"), program.Path()));
}

TEST(PLibWrapper, BrokenLibraryFileIsSkipped) {
  app_test::TempFolder program;
  ASSERT_TRUE(app_test::WriteFile(program.Path(QString::fromLatin1(CPLibWrapper::kModuleName)), "not a library"));
  CPLibWrapper wrapper(program.Path());
  EXPECT_FALSE(wrapper.IsLoaded());
  EXPECT_FALSE(CPLibWrapper::SendStatUrl(QStringLiteral("main"), QStringLiteral("open"), program.Path()));
  EXPECT_FALSE(CPLibWrapper::SendStatUrl(QString(), QStringLiteral("open"), program.Path()));
}

class TrayLaunch : public ::testing::Test {
 protected:
  // A tray program that writes its arguments beside itself.
  void SetUp() override {
    const QString tray = program_.Path(QStringLiteral("VistraTray"));
    ASSERT_TRUE(app_test::WriteFile(tray, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                                          "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n"));
    QFile::setPermissions(tray, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString Args() const { return program_.Path(QStringLiteral("args.txt")); }
  app_test::TempFolder program_;
};

TEST_F(TrayLaunch, StartedWithArgumentsAndSource) {
  EXPECT_TRUE(LaunchTray(QStringLiteral("--need-upgrade-privilege-now --entry=main"), program_.Path()));
  ASSERT_TRUE(test_env::SpinUntil([&] { return QFileInfo::exists(Args()); }, std::chrono::seconds(20)));
  EXPECT_EQ(QString::fromUtf8(app_test::ReadFile(Args())).trimmed(),
            QStringLiteral("--need-upgrade-privilege-now --entry=main --from=main"));
}

TEST_F(TrayLaunch, NotStartedWhileATrayRunsOrWhenMissing) {
  for (const char* mutex : {"Global\\VtTray-95745a12eeaa410d", "VtTrayUpgradePrivilegeName-d7a77ee6517af62d"}) {
    auto held = CNamedMutex::Create(QString::fromLatin1(mutex));
    ASSERT_TRUE(held);
    EXPECT_FALSE(LaunchTray(QString(), program_.Path())) << mutex;
  }
  app_test::TempFolder empty;
  EXPECT_FALSE(LaunchTray(QString(), empty.Path()));
  EXPECT_FALSE(QFileInfo::exists(Args()));
}

}  // namespace
