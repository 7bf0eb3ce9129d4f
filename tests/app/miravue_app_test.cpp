// The application object's own rules: the resources it insists on, and the hand-over receivers that
// follow the single-window setting.
#include "app/miravue_app.h"

#include "app/app_config.h"
#include "app/hand_over.h"
#include "app_test_util.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "popup_dialog/dlg_setting.h"
#include "ui_toolkit/res_archive.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace {

TEST(MiravueApp, ResourcesNeedTheFolderAndTheArchive) {
  app_test::TempFolder program;
  EXPECT_FALSE(CMiravueApp::HasResources(program.Path()));
  ASSERT_TRUE(QDir().mkpath(program.Path(QStringLiteral("resources"))));
  EXPECT_FALSE(CMiravueApp::HasResources(program.Path()));
  ASSERT_TRUE(QDir().mkpath(program.Path(QStringLiteral("resources/res.zip"))));
  EXPECT_FALSE(CMiravueApp::HasResources(program.Path())) << "a folder named res.zip is no archive";
  // A damaged archive, and one cut short, count as missing; the build's own is good.
  QFile built(test_env::BinDir() + QStringLiteral("/resources/res.zip"));
  ASSERT_TRUE(built.open(QIODevice::ReadOnly));
  const QByteArray archive = built.readAll();
  ASSERT_GT(archive.size(), 100);
  QByteArray damaged = archive;
  damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5A);
  const struct {
    const char* name;
    QByteArray bytes;
    bool good;
  } cases[] = {{"two bytes", "PK", false},
               {"cut in half", archive.left(archive.size() / 2), false},
               {"a byte changed", damaged, false},
               {"as built", archive, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_test::TempFolder other;
    ASSERT_TRUE(app_test::WriteFile(other.Path(QStringLiteral("resources/res.zip")), c.bytes));
    EXPECT_EQ(CMiravueApp::HasResources(other.Path()), c.good);
  }
  // Later windows read the program's own archive again.
  ASSERT_TRUE(ui_toolkit::SetResourceFolder(test_env::BinDir() + QStringLiteral("/resources")));
}

TEST(MiravueApp, ReceiversFollowTheSingleWindowSetting) {
  CAppConfig& config = CAppConfig::Instance();
  const int saved = config.only_one_instance;
  const QString single = QString::fromLatin1(hand_over::kSingleWindowReceiverName);
  const QString always = QString::fromLatin1(hand_over::kAlwaysReceiverName);
  {
    CMiravueApp app(nullptr);
    config.only_one_instance = 0;
    app.UpdateReceivers();
    EXPECT_TRUE(app.HasAlwaysReceiver());
    EXPECT_FALSE(app.HasSingleWindowReceiver());
    EXPECT_TRUE(local_ipc::FindWindow(always).valid());
    EXPECT_FALSE(local_ipc::FindWindow(single).valid());

    // As the settings page does it, from below the application object.
    config.only_one_instance = 1;
    hand_over::UpdateReceivers();
    EXPECT_TRUE(app.HasSingleWindowReceiver());
    EXPECT_TRUE(local_ipc::FindWindow(single).valid());

    config.only_one_instance = 0;
    app.UpdateReceivers();
    EXPECT_FALSE(app.HasSingleWindowReceiver());
    EXPECT_FALSE(local_ipc::FindWindow(single).valid());
    EXPECT_TRUE(local_ipc::FindWindow(always).valid());
    // Without a main window nothing takes a hand-over: the sender starts its own.
    EXPECT_EQ(hand_over::ForwardToAlwaysReceiver(QStringLiteral("--setting")), 0);
  }
  config.only_one_instance = saved;
  hand_over::UpdateReceivers();  // the application object is gone: nothing to do
}

// The user ticks "only one window" in the settings: the receiver that takes later starts' files
// opens at once, and goes again when the tick is taken away.
TEST(MiravueApp, SettingsSingleWindowOptionOpensTheReceiverAtOnce) {
  paths::SetProgramFolderForTesting(test_env::BinDir());
  ASSERT_TRUE(ui_toolkit::SetResourceFolder(test_env::BinDir() + QStringLiteral("/resources")));
  CAppConfig& config = CAppConfig::Instance();
  const int saved = config.only_one_instance;
  const QString single = QString::fromLatin1(hand_over::kSingleWindowReceiverName);
  {
    CMiravueApp app(nullptr);
    config.only_one_instance = 0;
    app.UpdateReceivers();
    ASSERT_FALSE(app.HasSingleWindowReceiver());
    DlgSetting2 dialog(DlgSetting2::kRoutinePage);
    ASSERT_TRUE(dialog.ShowModeless());
    auto* option = qobject_cast<QAbstractButton*>(dialog.FindControl(QStringLiteral("only_one_wnd")));
    ASSERT_NE(option, nullptr);
    option->click();
    EXPECT_TRUE(app.HasSingleWindowReceiver());
    EXPECT_TRUE(local_ipc::FindWindow(single).valid());
    option->click();
    EXPECT_FALSE(app.HasSingleWindowReceiver());
    EXPECT_FALSE(local_ipc::FindWindow(single).valid());
  }
  config.only_one_instance = saved;
  config.Save();
  paths::SetProgramFolderForTesting(QString());
}

}  // namespace
