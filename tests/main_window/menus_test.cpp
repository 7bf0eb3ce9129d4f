// The main menu and the context menu: which entries are enabled and ticked, where the pop-ups go,
// and what reaches their owners when an entry is chosen or the menu is dismissed.
#include "main_window/context_menu.h"
#include "main_window/main_menu.h"

#include "app/app_config.h"
#include "app/language.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "image/current_image.h"
#include "main_view/wnd_main_image_view.h"
#include "ui_toolkit/res_archive.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The PrintTo overloads sit in the Qt namespace so that gtest's lookup finds them. Failure
// messages then show QString values as quoted text and QRect values as "(x,y wxh)" instead of raw
// bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}
QT_END_NAMESPACE

namespace {

using wnd_main_toolbar::WM_CONTEXT_MENU_DONE;

// The object name of the menus' main entry list. Every entry index in these tests counts from the
// top of this list.
const QString kList = QStringLiteral("list_menu");
// The object name of the list in the main menu's wheel submenu. Ticks reads it like the main list.
const QString kWheelList = QStringLiteral("list_menu2");
// The fixed work area that SetUp installs, so that placement results do not depend on the real
// screen. It runs from x 0 to 1919 and from y 0 to 1039.
const QRect kWork(0, 0, 1920, 1040);

class MenuTest : public ::testing::Test {
 protected:
  // The order matters. The program folder and the resource folder come first because the language
  // file and the menu layouts are read from them. Each ASSERT stops the test before a menu is
  // built on a failed setup.
  void SetUp() override {
    paths::SetProgramFolderForTesting(test_env::BinDir());
    ASSERT_TRUE(ui_toolkit::SetResourceFolder(test_env::BinDir() + "/resources"));
    ASSERT_TRUE(SetCurrentLanguageFile("en.ini"));
    CMenuPopup::SetWorkAreaForTesting(kWork);
    // Only WM_CONTEXT_MENU_DONE is kept, and its wparam goes into done_. The tests below expect
    // one such message per menu: the chosen command's number, or -1 when the menu is dismissed
    // without a choice.
    owner_ = CreateMessageWindow("menu_test_owner", QString(), [this](UINT message, WPARAM wparam, LPARAM) -> LRESULT {
      if (message == WM_CONTEXT_MENU_DONE) done_.push_back(LPARAM(wparam));
      return 0;
    });
    // A zero handle means the message window could not be made. Every later test needs it as the
    // menus' owner.
    ASSERT_NE(owner_, 0u);
    // window_ has a known global geometry, x 100..999 and y 100..699. The placement test relies on
    // that bottom edge when it works out where the shown context menu goes.
    window_.setGeometry(100, 100, 900, 600);
    window_.show();
  }
  void TearDown() override {
    DestroyWindow(owner_);
    // The empty rectangle clears the work-area override that SetUp installed.
    CMenuPopup::SetWorkAreaForTesting(QRect());
    // These are the values the tests here may write to the shared config singleton. Putting them
    // back means each test starts from the same settings whatever ran before it.
    CAppConfig& config = CAppConfig::Instance();
    config.set_default_viewer = 0;
    config.mouse_wheel_action = 99;
    config.zoom_toggle = 1;
  }

  // The messages that reached the owner, once the posts have been delivered.
  std::vector<LPARAM> Done() {
    // The menus post their result instead of sending it, so done_ only fills once the event loop
    // has run. The 30 ms pump delivers the pending posts.
    test_env::PumpFor(std::chrono::milliseconds(30));
    return done_;
  }

  static std::vector<bool> EnabledEntries(const CMarkupWindow& menu) {
    std::vector<bool> enabled;
    // One flag per entry, in list order, so a whole menu can be compared against a single vector.
    for (int i = 0; i < menu.GetListCount(kList); ++i) enabled.push_back(menu.GetListEntry(kList, i).enabled);
    return enabled;
  }
  static std::vector<bool> Ticks(const CMarkupWindow& menu, const QString& list) {
    std::vector<bool> ticks;
    for (int i = 0; i < menu.GetListCount(list); ++i) {
      const ui_toolkit::CListEntry entry = menu.GetListEntry(list, i);
      // An entry counts as ticked only when both its icon file and its source cell match the main
      // menu's check mark. Any other icon, or none, reads as false.
      ticks.push_back(entry.icon_file == CMainMenu::kCheckFile && entry.icon_source == CMainMenu::kCheckSource);
    }
    return ticks;
  }

  HWND owner_ = 0;
  std::vector<LPARAM> done_;
  // The visible parent for context menus and menu buttons. It must be shown so that popups and
  // mapToGlobal have real coordinates.
  QWidget window_;
};

// ---- context menu: enable rules, icons, zoom caption ----

TEST_F(MenuTest, ContextMenuOnTheWelcomeScreenOffersOnlyOpenAndFullScreen) {
  // Closing leaves no current image, so the menu is built from the welcome-screen state with no
  // explicit State.
  CCurrentImage::Instance().Close();
  CContextMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300)));
  // Ten entries, of which only the first (open) and the eighth (full screen) are enabled.
  EXPECT_EQ(EnabledEntries(menu),
            (std::vector<bool>{true, false, false, false, false, false, false, true, false, false}));
}

// The file deleted by another program while shown: the picture is still in memory.
TEST_F(MenuTest, ContextMenuForADeletedFileKeepsCopyAndSaveAs) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("photo.png");
  QImage picture(64, 48, QImage::Format_ARGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(path));

  // A real 64 x 48 PNG on disk. While the file exists, all ten entries are enabled.
  CCurrentImage::Instance().Open(path);
  {
    CContextMenu menu(owner_);
    ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300)));
    EXPECT_EQ(EnabledEntries(menu), std::vector<bool>(10, true));
  }
  // The file goes away but the picture stays open. Only the entries that need the file on disk
  // become disabled.
  ASSERT_TRUE(QFile::remove(path));
  CContextMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300)));
  //                                  open  copy  del    folder print  save  zoom  full  paper  info
  EXPECT_EQ(EnabledEntries(menu), (std::vector<bool>{true, true, false, false, false, true, true, true, false, false}));
  // The image is closed so that later tests do not inherit a current image whose folder is already
  // gone.
  CCurrentImage::Instance().Close();
}

TEST_F(MenuTest, ContextMenuIconCellsFollowTheEnabledState) {
  CContextMenu menu(owner_);
  // The screenshot test uses this same State for a picture whose file is gone, so the menu mixes
  // enabled and disabled entries.
  ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300), CContextMenu::State{true, false, true}));
  // The x offset of each entry's 20 x 20 cell in the icon strip. The strip's order is not the
  // list's: the eighth entry uses 180, while the ninth and tenth use 140 and 160.
  const int cells[] = {0, 20, 40, 60, 80, 100, 120, 180, 140, 160};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const ui_toolkit::CListEntry entry = menu.GetListEntry(kList, i);
    // Enabled and disabled entries take the same cell, but from different files.
    EXPECT_EQ(entry.icon_file, entry.enabled ? CContextMenu::kIconFile : CContextMenu::kDisabledIconFile);
    EXPECT_EQ(entry.icon_source, QRect(cells[i], 0, 20, 20));
    // The last entry's icon is drawn two pixels lower (y 10) than the others (y 8).
    EXPECT_EQ(entry.icon_dest, i == 9 ? QRect(12, 10, 20, 20) : QRect(12, 8, 20, 20));
  }
}

TEST_F(MenuTest, ZoomToggleCaptionComesFromTheLanguageFile) {
  struct Case {
    const char* language;
    bool toggle;
    const char* caption;
  };
  // Both languages in both toggle states. Entry 6's caption must change with the toggle and with
  // the language file.
  const Case cases[] = {
      {"en.ini", true, "Actual size (1:1)"},
      {"en.ini", false, "Fit to window"},
      {"cn_simp.ini", true, "1:1显示图片"},
      {"cn_simp.ini", false, "缩小以适应窗口"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The language is switched before the menu is made, because the captions are read when Show
    // builds the entries.
    ASSERT_TRUE(SetCurrentLanguageFile(c.language));
    CContextMenu menu(owner_);
    ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300), CContextMenu::State{true, true, c.toggle}));
    // fromUtf8 is used because the Chinese literals are UTF-8 bytes in the source.
    EXPECT_EQ(menu.GetListEntry(kList, 6).caption, QString::fromUtf8(c.caption));
  }
}

// ---- main menu: ticks ----

TEST_F(MenuTest, MainMenuTicksFollowTheSettingsAndTheWindow) {
  struct Case {
    int default_viewer;
    bool on_top;
    int wheel;
    std::vector<bool> ticks;
    std::vector<bool> wheel_ticks;
  };
  // In these cases, default_viewer 1 ticks entry 1 and a stays-on-top window ticks entry 2. Wheel
  // action 0 ticks the first wheel entry, 1 ticks the second, and 99 ticks neither.
  const Case cases[] = {
      {0, false, 99, {false, false, false, false, false, false, false}, {false, false}},
      {1, false, 0, {false, true, false, false, false, false, false}, {true, false}},
      {0, true, 1, {false, false, true, false, false, false, false}, {false, true}},
      {1, true, 99, {false, true, true, false, false, false, false}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.default_viewer << c.on_top << c.wheel);
    CAppConfig::Instance().set_default_viewer = c.default_viewer;
    CAppConfig::Instance().mouse_wheel_action = c.wheel;
    // The on-top tick is read from the button's top-level window. Each case therefore builds a
    // fresh parent, with or without the stays-on-top hint.
    QWidget main_window(nullptr, c.on_top ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
    QWidget button(&main_window);
    CMainMenu menu(owner_);
    ASSERT_TRUE(menu.Show(&button, QRect(600, 10, 30, 30)));
    EXPECT_EQ(Ticks(menu, kList), c.ticks);
    EXPECT_EQ(Ticks(menu, kWheelList), c.wheel_ticks);
  }
}

// ---- placement ----

TEST_F(MenuTest, MainMenuPlacementStaysInTheWorkArea) {
  struct Case {
    const char* where;
    QRect button;
    QRect work;
    QRect expected;
  };
  // The menu is 238 x 260. Worked through: at the right edge, 1890 + 238 passes 1920, so x becomes
  // 1920 - 238 = 1682. Near the bottom, 900 + 260 passes 1040, so y becomes 1040 - 30 - 260 = 750.
  // Negative x or y is clamped to 0. On the second screen the right edge is 3840, so x is 3840 -
  // 238 = 3602.
  const Case cases[] = {
      {"room everywhere", QRect(600, 10, 30, 30), kWork, QRect(600, 10, 238, 260)},
      {"right edge", QRect(1890, 10, 30, 30), kWork, QRect(1682, 10, 238, 260)},
      {"bottom: opens upwards", QRect(600, 900, 30, 30), kWork, QRect(600, 1040 - 30 - 260, 238, 260)},
      {"left of the work area", QRect(-20, 10, 30, 30), kWork, QRect(0, 10, 238, 260)},
      {"above the work area", QRect(600, -8, 30, 30), kWork, QRect(600, 0, 238, 260)},
      {"second screen", QRect(3800, 40, 30, 30), QRect(1920, 0, 1920, 1080), QRect(3602, 40, 238, 260)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // Place is static, so the rules are checked without showing any window.
    EXPECT_EQ(CMainMenu::Place(c.button, c.work), c.expected);
  }
}

TEST_F(MenuTest, ContextMenuPlacementStaysInTheWindowAndTheWorkArea) {
  struct Case {
    const char* where;
    QPoint point;
    int owner_bottom;
    QRect expected;
  };
  // The menu is 260 x 366, and the bottom limit subtracts 365. For example, owner bottom 1000
  // gives y 635. At the right, x is 1920 - 260 = 1660. An owner reaching below the screen is cut
  // to the work area's last row, 1039, giving 674. An owner bottom of 200 would give a negative y,
  // which is clamped to 0.
  const Case cases[] = {
      {"room everywhere", QPoint(500, 200), 1000, QRect(500, 200, 260, 366)},
      {"near the window's bottom", QPoint(500, 900), 1000, QRect(500, 1000 - 365, 260, 366)},
      {"near the work area's right", QPoint(1800, 200), 1000, QRect(1920 - 260, 200, 260, 366)},
      {"corner", QPoint(1900, 990), 1000, QRect(1920 - 260, 1000 - 365, 260, 366)},
      {"window reaching below the screen", QPoint(500, 1000), 1400, QRect(500, 1039 - 365, 260, 366)},
      {"window lower than the menu is tall", QPoint(500, 100), 200, QRect(500, 0, 260, 366)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(CContextMenu::Place(c.point, c.owner_bottom, kWork), c.expected);
  }
  // The shown menu uses the view's bottom on the screen.
  CContextMenu menu(owner_);
  // window_'s last row is 699, and 699 - 365 = 334. The same y is written below as 700 - 366.
  ASSERT_TRUE(menu.Show(&window_, QPoint(400, 650)));
  EXPECT_EQ(menu.Placed(), QRect(400, 700 - 366, 260, 366));
  // The popup window really moves to the computed rectangle.
  EXPECT_EQ(menu.GetWindow()->geometry(), menu.Placed());
}

// ---- choice and dismissal ----

TEST_F(MenuTest, ChosenEntryReachesTheOwnerOnce) {
  CContextMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300), CContextMenu::State{true, true, true}));
  // Entry 5 is enabled here, so choosing it closes the menu and posts exactly one message carrying
  // that entry's command number.
  menu.SelectItem(kList, 5);
  EXPECT_FALSE(menu.IsVisible());
  EXPECT_EQ(Done(), std::vector<LPARAM>{21001});
}

TEST_F(MenuTest, DisabledEntryIsNotChosen) {
  CContextMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300), CContextMenu::State{}));
  // With a default State, entry 2 is disabled. The choice is ignored, the menu stays open and
  // nothing is posted.
  menu.SelectItem(kList, 2);
  EXPECT_TRUE(menu.IsVisible());
  EXPECT_TRUE(Done().empty());
}

TEST_F(MenuTest, ClickOutsideClosesWithoutACommand) {
  CContextMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300), CContextMenu::State{true, true, true}));
  ASSERT_TRUE(menu.IsVisible());
  // Through the window system, as a real click arrives (a click sent to a widget skips the pop-up).
  ASSERT_NE(window_.windowHandle(), nullptr);
  // The point (800, 550) lies outside the menu. The 5 s limit only bounds the wait for the popup
  // to close.
  QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, QPoint(800, 550));
  ASSERT_TRUE(test_env::PumpUntil([&] { return !menu.IsVisible(); }, std::chrono::milliseconds(5000)));
  // A click outside dismisses the menu, which is reported as -1 rather than as a command.
  EXPECT_EQ(Done(), std::vector<LPARAM>{-1});
}

TEST_F(MenuTest, EscapeClosesWithoutACommand) {
  QWidget button(&window_);
  CMainMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&button, QRect(600, 110, 30, 30)));
  // Escape goes to the menu's own window, and it closes the menu as a dismissal.
  QTest::keyClick(menu.GetWindow(), Qt::Key_Escape);
  EXPECT_FALSE(menu.IsVisible());
  EXPECT_EQ(Done(), std::vector<LPARAM>{-1});
}

// The main window closes an open context menu before most commands.
TEST_F(MenuTest, ClosedByTheProgramItIsDismissed) {
  CContextMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&window_, QPoint(300, 300), CContextMenu::State{true, true, true}));
  // Close called from code is reported as a dismissal, just like Escape or a click outside.
  menu.Close();
  EXPECT_FALSE(menu.IsVisible());
  EXPECT_EQ(Done(), std::vector<LPARAM>{-1});
}

TEST_F(MenuTest, MainMenuOwnerGoneGetsNothing) {
  QWidget button(&window_);
  CMainMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&button, QRect(600, 110, 30, 30)));
  // The owner is gone before the choice is made. The menu must still close and report that it is
  // finished, even though no one receives its result.
  DestroyWindow(owner_);
  menu.SelectItem(kList, 0);
  EXPECT_FALSE(menu.IsVisible());
  EXPECT_TRUE(menu.IsFinished());
}

// ---- the wheel submenu ----

TEST_F(MenuTest, WheelEntryOpensItsSubmenuOnTheSideWithRoom) {
  struct Case {
    const char* where;
    QRect button;
    bool right;
  };
  // At x 1890 the menu is pushed left to x 1682, which leaves no room on the right, so the submenu
  // must open on the left.
  const Case cases[] = {{"room on the right", QRect(600, 110, 30, 30), true},
                        {"at the screen's right edge", QRect(1890, 110, 30, 30), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    QWidget button(&window_);
    CMainMenu menu(owner_);
    ASSERT_TRUE(menu.Show(&button, c.button));
    const QRect placed = menu.GetWindow()->geometry();
    auto* list = qobject_cast<QListWidget*>(menu.FindControl(kList));
    ASSERT_NE(list, nullptr);
    // Emitting itemEntered for entry 3, the wheel entry, stands in for hovering over it without
    // moving the real pointer.
    Q_EMIT list->itemEntered(list->item(3));
    ASSERT_TRUE(menu.IsSubmenuVisible());
    const QRect sub = menu.SubmenuRect();
    EXPECT_EQ(sub.size(), QSize(CMainMenu::kSubmenuWidth, 80));
    EXPECT_EQ(sub.top(), placed.top() + CMainMenu::kSubmenuTop);
    // placed.right() + 1 is the first column past the menu, so on the right the submenu touches
    // the menu. On the left it ends just before the menu's first column.
    EXPECT_EQ(sub.left(), c.right ? placed.right() + 1 : placed.left() - CMainMenu::kSubmenuWidth);
    // The menu itself has not moved.
    EXPECT_EQ(list->mapToGlobal(QPoint(0, 0)), placed.topLeft() + QPoint(1, 4));

    // Choosing the wheel entry does nothing; choosing in the submenu does.
    menu.SelectItem(kList, 3);
    // The wheel entry only opens the submenu. Choosing it neither closes the menu nor posts
    // anything.
    EXPECT_TRUE(menu.IsVisible());
    EXPECT_TRUE(Done().empty());
    menu.SelectItem(kWheelList, 1);
    EXPECT_EQ(Done(), std::vector<LPARAM>{21701});
    // done_ is emptied so that the next case's expectations start from nothing.
    done_.clear();
  }
}

TEST_F(MenuTest, SubmenuClosesOnceThePointerLeftIt) {
  QWidget button(&window_);
  CMainMenu menu(owner_);
  ASSERT_TRUE(menu.Show(&button, QRect(600, 110, 30, 30)));
  auto* list = qobject_cast<QListWidget*>(menu.FindControl(kList));
  ASSERT_NE(list, nullptr);
  Q_EMIT list->itemEntered(list->item(3));
  ASSERT_TRUE(menu.IsSubmenuVisible());
  // On the submenu it stays, however long.
  QCursor::setPos(menu.SubmenuRect().center());
  // Entering another entry while the pointer is over the submenu must not close it. The 300 ms
  // pump lets any pending close check run.
  Q_EMIT list->itemEntered(list->item(5));
  test_env::PumpFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(menu.IsSubmenuVisible());
  // Elsewhere it goes after the timer's period, and the menu is as it was.
  QCursor::setPos(QPoint(1500, 900));
  // With the pointer away from the submenu, a timer closes it. The wait allows up to 5 s.
  EXPECT_TRUE(test_env::PumpUntil([&] { return !menu.IsSubmenuVisible(); }, std::chrono::milliseconds(5000)));
  // Closing the submenu shrinks the window back to the menu's own size. The screenshot test
  // expects 238 + 144 pixels of width while the submenu is open.
  EXPECT_EQ(menu.GetWindow()->size(), CMainMenu::kSize);
  EXPECT_TRUE(menu.IsVisible());
  EXPECT_TRUE(Done().empty());
}

// ---- the owners ----

TEST_F(MenuTest, MenuButtonTurnsTheChoiceIntoACommandAndDropsTheMenu) {
  // A message window playing the main window. It records the wparam of each WM_COMMAND that the
  // menu button or the view sends on.
  std::vector<WPARAM> commands;
  const HWND main_window = CreateMessageWindow("menu_test_main", QString(), [&](UINT message, WPARAM wparam, LPARAM) -> LRESULT {
    if (message == WM_COMMAND) commands.push_back(wparam);
    return 0;
  });
  wnd_main_toolbar::WndMainMenubar menubar(&window_, main_window);
  menubar.setGeometry(800, 0, 30, 30);
  menubar.SetMenuFactory(&CMainMenu::Open);
  // While the menu is open, the menu button stays checked.
  menubar.OpenMainMenu();
  ASSERT_NE(menubar.Menu(), nullptr);
  EXPECT_TRUE(menubar.Button()->IsChecked());
  auto* menu_window = QApplication::activePopupWidget();
  ASSERT_NE(menu_window, nullptr);
  // The menu opens at the menubar's global top left with the fixed kSize, because the menubar is
  // made 30 x 30 at (800, 0).
  EXPECT_EQ(menu_window->geometry(), QRect(menubar.mapToGlobal(QPoint(0, 0)), CMainMenu::kSize));
  auto* list = menu_window->findChild<QListWidget*>(kList);
  ASSERT_NE(list, nullptr);
  // A real mouse click on entry 4's centre goes through the list's viewport.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
  ASSERT_TRUE(test_env::PumpUntil([&] { return menubar.Menu() == nullptr; }, std::chrono::milliseconds(5000)));
  // The command is posted, so it arrives only after the event loop runs, after the menubar has
  // dropped its menu.
  test_env::PumpFor(std::chrono::milliseconds(30));
  // Exactly one command, and the button is released once the menu is gone.
  EXPECT_EQ(commands, std::vector<WPARAM>{21800});
  EXPECT_FALSE(menubar.Button()->IsChecked());
  DestroyWindow(main_window);
}

TEST_F(MenuTest, ImageViewTurnsTheContextMenusChoiceIntoACommand) {
  std::vector<WPARAM> commands;
  const HWND main_window = CreateMessageWindow("menu_test_main", QString(), [&](UINT message, WPARAM wparam, LPARAM) -> LRESULT {
    if (message == WM_COMMAND) commands.push_back(wparam);
    return 0;
  });
  CCurrentImage::Instance().Close();
  WndMainImageView view(&window_, main_window);
  view.setGeometry(0, 0, 900, 600);
  // The factory opens the context menu on the view itself, at the given point, and tells the
  // handle it is given.
  view.SetContextMenuFactory([&view](HWND notify, QPoint point) { return CContextMenu::Open(&view, notify, point); });
  // The keyboard: the first entry is current when the menu opens; Down skips the disabled entries
  // (all but open and full screen here); Escape leaves.
  const std::function<void(QListWidget*)> actions[] = {
      [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Return); },
      [](QListWidget* list) {
        // With no image, Down jumps from open straight to full screen, the only other enabled
        // entry. Return then chooses it.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
      },
      [](QListWidget* list) { QTest::keyClick(list, Qt::Key_Escape); },
  };
  for (const auto& act : actions) {
    // A right-click event at (200, 150) in view coordinates. The menu's top left must match the
    // same point mapped to global coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 150), view.mapToGlobal(QPoint(200, 150)));
    QApplication::sendEvent(&view, &event);
    auto* menu = dynamic_cast<CContextMenu*>(view.ContextMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Placed().topLeft(), view.mapToGlobal(QPoint(200, 150)));
    auto* list = qobject_cast<QListWidget*>(menu->FindControl(kList));
    ASSERT_NE(list, nullptr);
    act(list);
    // Each round waits until the view has dropped its menu, so the next event opens a fresh one.
    ASSERT_TRUE(test_env::PumpUntil([&] { return view.ContextMenu() == nullptr; }, std::chrono::milliseconds(5000)));
  }
  test_env::PumpFor(std::chrono::milliseconds(30));
  // Two commands, for open and for full screen. The Escape round adds none.
  EXPECT_EQ(commands, (std::vector<WPARAM>{21000, 20013}));
  DestroyWindow(main_window);
}

// Without the archive no menu can be built: nothing opens and nothing stays pressed.
TEST_F(MenuTest, MissingLayoutOpensNoMenu) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  // SetResourceFolder fails on a folder without the archive. From then on, every attempt to build
  // a menu below fails too.
  EXPECT_FALSE(ui_toolkit::SetResourceFolder(empty.path()));
  CContextMenu context(owner_);
  EXPECT_FALSE(context.Show(&window_, QPoint(300, 300)));
  EXPECT_EQ(CContextMenu::Open(&window_, owner_, QPoint(300, 300)), nullptr);
  // A zero main-window handle is enough here, because no menu is ever opened.
  wnd_main_toolbar::WndMainMenubar menubar(&window_, 0);
  menubar.SetMenuFactory(&CMainMenu::Open);
  menubar.OpenMainMenu();
  EXPECT_EQ(menubar.Menu(), nullptr);
  // When the factory returns no menu, the button must not stay pressed and no message is posted.
  EXPECT_FALSE(menubar.Button()->IsChecked());
  EXPECT_TRUE(Done().empty());
}

// ---- screenshots ----

TEST_F(MenuTest, ScreenshotsInBothLanguagesAtBothRatios) {
  // These settings make ticks appear in the shots: the default-viewer entry and the second wheel
  // entry.
  CAppConfig::Instance().set_default_viewer = 1;
  CAppConfig::Instance().mouse_wheel_action = 1;
  for (const char* language : {"en.ini", "cn_simp.ini"}) {
    ASSERT_TRUE(SetCurrentLanguageFile(language));
    // The tag is the part of the file name before the first dot, "en" or "cn_simp".
    const QString tag = QString::fromLatin1(language).section('.', 0, 0);
    QWidget button(&window_);
    CMainMenu main_menu(owner_);
    ASSERT_TRUE(main_menu.Show(&button, QRect(600, 110, 30, 30)));
    auto* list = qobject_cast<QListWidget*>(main_menu.FindControl(kList));
    ASSERT_NE(list, nullptr);
    // Opening the wheel submenu puts it into the main menu's shot. That is why the expected width
    // is 238 + 144.
    Q_EMIT list->itemEntered(list->item(3));
    CContextMenu context(owner_);
    // A picture whose file is gone: both looks of the entries in one picture.
    ASSERT_TRUE(context.Show(&window_, QPoint(300, 300), CContextMenu::State{true, false, true}));
    for (const qreal ratio : {1.0, 2.0}) {
      const QString suffix = QStringLiteral("_%1_x%2.png").arg(tag).arg(int(ratio));
      // A grey background is used, so any area the menus leave unpainted is visible in the saved
      // image.
      const QImage main_shot = test_env::RenderAt(*main_menu.GetWindow(), ratio, QColor(0x80, 0x80, 0x80));
      const QImage context_shot = test_env::RenderAt(*context.GetWindow(), ratio, QColor(0x80, 0x80, 0x80));
      // Both shots scale with the pixel ratio.
      EXPECT_EQ(main_shot.size(), QSize(238 + 144, 260) * ratio);
      EXPECT_EQ(context_shot.size(), CContextMenu::kSize * ratio);
      EXPECT_TRUE(test_env::SaveScreenshot(main_shot, "main_menu" + suffix));
      EXPECT_TRUE(test_env::SaveScreenshot(context_shot, "context_menu" + suffix));
    }
  }
}

}  // namespace
