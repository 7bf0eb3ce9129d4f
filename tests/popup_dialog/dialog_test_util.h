#pragma once
// Driving markup dialogs by control name, in the program folder's language files and archive.
#include "app/app_config.h"
#include "app/language.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "ui_toolkit/markup_window.h"
#include "ui_toolkit/res_archive.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dialog_test {

// Every named control of a laid-out window lies inside it, and no button or one-line label is
// narrower than its caption.
inline void CheckLayout(QWidget* window) {
  const QRect inside = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString() << " spills out of its window";
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
      EXPECT_GE(button->width(), button->sizeHint().width())
          << w->objectName().toStdString() << " cuts its caption";
    }
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && !label->text().isEmpty()) {
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
          << w->objectName().toStdString() << " cuts its caption";
    }
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::SetProgramFolderForTesting(test_env::BinDir());
    ASSERT_TRUE(ui_toolkit::SetResourceFolder(test_env::BinDir() + QStringLiteral("/resources")));
    config_ = std::make_unique<CAppConfig>(config_dir_.path() + QStringLiteral("/config.ini"),
                                           test_env::BinDir() + QStringLiteral("/lang"));
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
  }
  void TearDown() override {
    SetCurrentLanguageFile(QStringLiteral("en.ini"));
    paths::SetProgramFolderForTesting(QString());
  }

  // Runs window modally while act plays the user; a window that act does not end is ended with
  // -99 after a while, so that a fault fails the test instead of hanging it.
  static int RunModal(CMarkupWindow& window, const std::function<void()>& act) {
    QTimer::singleShot(0, &window, [&] { act(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &window, [&] { window.EndModal(-99); });
    guard.start(20000);
    return window.DoModal();
  }

  static void Click(CMarkupWindow& window, const QString& name) {
    auto* button = qobject_cast<QAbstractButton*>(window.FindControl(name));
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
  }

  // Replaces the edit's text the way a user does: select all, then type (or erase when empty).
  static void Type(CMarkupWindow& window, const QString& name, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(window.FindControl(name));
    ASSERT_NE(edit, nullptr) << name.toStdString();
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    else QTest::keyClicks(edit, text);
  }

  QTemporaryDir config_dir_;
  std::unique_ptr<CAppConfig> config_;
};

}  // namespace dialog_test
