// Every page of the settings dialog in both languages, written to tests/screenshots/ for a person
// to look at, and checked for controls that spill out of their window or cut their captions.
#include "popup_dialog/dlg_setting.h"
#include "popup_dialog/hotkey_field.h"
#include "basic_lib/profile.h"

#include "dialog_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace {

using SettingsDialogScreenshotTest = dialog_test::DialogTest;

TEST_F(SettingsDialogScreenshotTest, EveryPageInBothLanguages) {
  DlgSetting2::SetDefaultQueryForTesting([](const QString& ext) { return ext == "jpg" || ext == "png" || ext == "gif"; });
  profile::WriteString("Default", "sniptool_hotkey", QString::number(0x0444), config_->ConfigFile());
  profile::WriteString("app", "mouse_wheel_action", "1", config_->ConfigFile());
  profile::WriteString("app", "show_wheel_favorite", "0", config_->ConfigFile());
  const qreal ratio = qApp->devicePixelRatio();
  const QString suffix = ratio > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
  const char* pages[] = {"habit", "routine", "fileassoc", "shotscreen", "lockscreen"};
  for (const char* lang : {"en", "cn_simp"}) {
    SetCurrentLanguageFile(QString::fromLatin1(lang) + QStringLiteral(".ini"));
    for (int page = 0; page < 5; ++page) {
      SCOPED_TRACE(std::string(pages[page]) + " " + lang);
      DlgSetting2 d(page, 0, config_.get());
      ASSERT_TRUE(d.ShowModeless());
      d.GetWindow()->activateWindow();
      ASSERT_TRUE(test_env::PumpUntil([&] { return d.GetWindow()->isVisible(); }));
      if (page == DlgSetting2::kAssociationPage) {
        ASSERT_TRUE(test_env::PumpUntil([&] { return d.AssociationPageReady(); }));
      }
      // Every page fits the window as the first one sized it.
      dialog_test::CheckLayout(d.GetWindow());
      const QImage image = test_env::RenderAt(*d.GetWindow(), ratio, Qt::magenta);
      EXPECT_TRUE(test_env::SaveScreenshot(
          image, QStringLiteral("settings_%1_%2%3").arg(QString::fromLatin1(pages[page]), QString::fromLatin1(lang), suffix)));
    }
  }
  DlgSetting2::SetDefaultQueryForTesting({});
}

}  // namespace
