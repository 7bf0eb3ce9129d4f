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

void CheckPage(QWidget* window) {
  const QRect inside = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString() << " spills out of its window";
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
      EXPECT_GE(button->width(), button->sizeHint().width()) << w->objectName().toStdString() << " cuts its caption";
    }
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && !label->text().isEmpty()) {
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
          << w->objectName().toStdString() << " cuts its caption";
    }
  }
}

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
      CheckPage(d.GetWindow());
      const QImage image = test_env::RenderAt(*d.GetWindow(), ratio, Qt::magenta);
      EXPECT_TRUE(test_env::SaveScreenshot(
          image, QStringLiteral("settings_%1_%2%3").arg(QString::fromLatin1(pages[page]), QString::fromLatin1(lang), suffix)));
    }
  }
  DlgSetting2::SetDefaultQueryForTesting({});
}

}  // namespace
