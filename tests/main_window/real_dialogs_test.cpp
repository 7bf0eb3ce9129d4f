// The main window with the viewer's own dialogs and menus: the quit request ends a dialog that
// is running, commands close the open context menu first, and the menu button and the view open
// the real menus.
#include "main_window_test_util.h"

#include "basic_lib/message_window.h"
#include "main_window/main_commands.h"
#include "popup_dialog/dlg_delete_confirm.h"
#include "ui_toolkit/markup_window.h"

#include <QApplication>
#include <QContextMenuEvent>

using namespace main_window;
using main_window_test::MainWindowTest;

namespace {

class RealDialogsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The window's own dialogs instead of the recorders.
    window = std::make_unique<CMiravueDlg>();
    window->SetServices(TestServices());
    window->SetCommandLine(&command_line);
    dialogs = nullptr;
    ASSERT_TRUE(Show());
    path = Copy(QStringLiteral("exif/canon_40d.jpg"), QStringLiteral("real.jpg"));
    ASSERT_TRUE(Open(path));
  }
  // The markup window that runs modally now, if any.
  static QWidget* ActiveDialog() { return QApplication::activeModalWidget(); }
  QString path;
};

TEST_F(RealDialogsTest, QuitEndsTheRunningDeleteConfirmationAndKeepsTheFile) {
  bool seen = false;
  QTimer::singleShot(100, window.get(), [&] {
    seen = ActiveDialog() != nullptr;
    // The tray program's quit arrives while the question is open.
    window->Quit();
  });
  Key(Qt::Key_Delete);  // returns once the confirmation has ended
  EXPECT_TRUE(seen);
  EXPECT_TRUE(window->IsClosing());
  EXPECT_TRUE(window->IsEnded());
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(ActiveDialog(), nullptr);
}

TEST_F(RealDialogsTest, ConfirmationAnsweredWithOkMovesTheFile) {
  QTimer::singleShot(100, window.get(), [&] {
    QWidget* dialog = ActiveDialog();
    ASSERT_NE(dialog, nullptr);
    QWidget* ok = dialog->findChild<QWidget*>(QStringLiteral("ok"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  Key(Qt::Key_Delete);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(CurrentPath().isEmpty());
}

TEST_F(RealDialogsTest, MenusOpenAndCommandsCloseTheContextMenuFirst) {
  // The menu button's key opens the real main menu.
  Key(Qt::Key_M);
  ASSERT_NE(window->Menubar()->Menu(), nullptr);

  // A right click on the picture opens the context menu; a command from elsewhere closes it
  // before it runs.
  WndMainImageView* view = window->View();
  const QPoint at = view->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
  QApplication::sendEvent(view, &event);
  auto* menu = qobject_cast<CMarkupWindow*>(view->ContextMenu());
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->IsVisible());
  window->OnCommand(kCmdZoomToggle);
  EXPECT_FALSE(menu->IsVisible());
}

}  // namespace
