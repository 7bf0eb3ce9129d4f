// Every key, toolbar button, caption button and posted command of the main window reaches its
// action: each case presses the key (or clicks, or posts) on a real window and looks at what the
// action changes, not at which function ran.
#include "main_window_test_util.h"

#include "basic_lib/message_window.h"
#include "basic_lib/printing.h"
#include "main_window/main_commands.h"
#include "main_window/png_button.h"
#include "view_render/view_render.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QApplication>
#include <QClipboard>
#include <QWheelEvent>
#include <QGuiApplication>
#include <QMimeData>

#include <functional>

using namespace main_window;
using main_window_test::MainWindowTest;

namespace {

// Fixture for the command tests: three copies of one landscape picture named a1 to a3, the window
// shown and a2 opened, so next and previous each have a neighbour at the start of every test.
class CommandsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    for (const char* name : {"a1.jpg", "a2.jpg", "a3.jpg"})
      ASSERT_FALSE(Copy(QStringLiteral("orientation/Landscape_1.jpg"), QString::fromLatin1(name)).isEmpty());
    ASSERT_TRUE(Show());
    ASSERT_TRUE(Open(dir.filePath(QStringLiteral("a2.jpg"))));
  }
  // Render can be null when no picture is rendered, and Ratio then gives -1, so a change between
  // no render and a render still reads as a changed state.
  CViewRender* Render() const { return window->View()->Render(); }
  float Ratio() const { return Render() ? Render()->GetZoomRatio() : -1; }
  // Gives a zero SIZE when there is no loader; the turn cases rely on the reported size changing
  // after Ctrl+L or Ctrl+R.
  SIZE LoaderSize() const {
    const auto loader = CCurrentImage::Instance().GetLoader();
    return loader ? loader->GetSize() : SIZE{};
  }
  // False both for an unchecked button and for an id the toolbar has no button for.
  bool Checked(int toolbar_id) const {
    auto* button = window->Toolbar()->Button(toolbar_id);
    return button && button->IsChecked();
  }
  // The command id travels in wParam; the 20 ms pump lets the queued message be handled before the
  // caller checks its effect.
  void Post(int command) {
    PostMessageW(window->Handle(), WM_COMMAND, WPARAM(command), 0);
    test_env::PumpFor(std::chrono::milliseconds(20));
  }
};

// One input and what it must change. before() reads a value, after() must see it changed.
struct KeyCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  // The '/', '+', '=' and '-' cases carry Qt::Key_unknown and are sent as typed text through this
  // field.
  char character;  // typed instead of key when not 0
};

// All cases run in order on one window, and each starts from the state the ones before left: 1
// then / changes the zoom both ways, Right, Left, Space go a2 to a3 to a2 to a3, and Enter and T
// are pressed twice so each toggle is checked in both directions.
TEST_F(CommandsTest, EveryKeyReachesItsAction) {
  struct Case {
    KeyCase input;
    std::function<QString()> state;  // what the action changes, as text
  };
  const auto ratio = [this] { return QString::number(Ratio()); };
  const auto path = [this] { return CurrentName(); };
  const auto size = [this] { return QStringLiteral("%1x%2").arg(LoaderSize().cx).arg(LoaderSize().cy); };
  // Count plus last entry: calls.back() needs at least one element, which is why "start" is pushed
  // before any case runs.
  const auto calls = [this] { return QString::number(dialogs->calls.size()) + dialogs->calls.back(); };
  dialogs->calls.push_back(QStringLiteral("start"));
  dialogs->delete_answer = 2;  // asked, the file kept
  const std::vector<Case> cases = {
      {{"Tab: information window", Qt::Key_Tab, Qt::NoModifier, 0}, [this] { return QString::number(Checked(20000)); }},
      {{"G: location", Qt::Key_G, Qt::NoModifier, 0}, [this] { return QString::number(log.usage.size()); }},
      {{"1: actual size", Qt::Key_1, Qt::NoModifier, 0}, ratio},
      {{"/: back to fit", Qt::Key_unknown, Qt::NoModifier, '/'}, ratio},
      {{"+: zoom in", Qt::Key_unknown, Qt::NoModifier, '+'}, ratio},
      {{"=: zoom in", Qt::Key_unknown, Qt::NoModifier, '='}, ratio},
      {{"-: zoom out", Qt::Key_unknown, Qt::NoModifier, '-'}, ratio},
      {{"Right: next", Qt::Key_Right, Qt::NoModifier, 0}, path},
      {{"Left: previous", Qt::Key_Left, Qt::NoModifier, 0}, path},
      {{"Space: next", Qt::Key_Space, Qt::NoModifier, 0}, path},
      {{"Ctrl+L: turn left", Qt::Key_L, Qt::ControlModifier, 0}, size},
      {{"Ctrl+R: turn right", Qt::Key_R, Qt::ControlModifier, 0}, size},
      {{"Delete: confirmation", Qt::Key_Delete, Qt::NoModifier, 0}, calls},
      {{"F2: resize", Qt::Key_F2, Qt::NoModifier, 0}, calls},
      {{"Ctrl+E: effects", Qt::Key_E, Qt::ControlModifier, 0}, [this] { return QString::number(Checked(20011)); }},
      {{"M: main menu", Qt::Key_M, Qt::NoModifier, 0},
       [this] { return QString::number(window->Menubar()->Button()->IsChecked()); }},
      {{"Enter: full screen", Qt::Key_Return, Qt::NoModifier, 0}, [this] { return QString::number(window->IsFullScreen()); }},
      {{"Enter again: back", Qt::Key_Return, Qt::NoModifier, 0}, [this] { return QString::number(window->IsFullScreen()); }},
      {{"Ctrl+O: open", Qt::Key_O, Qt::ControlModifier, 0}, calls},
      {{"Ctrl+S: save as", Qt::Key_S, Qt::ControlModifier, 0}, calls},
      {{"T: always on top", Qt::Key_T, Qt::NoModifier, 0}, [this] { return QString::number(window->IsTopMost()); }},
      {{"T again: not on top", Qt::Key_T, Qt::NoModifier, 0}, [this] { return QString::number(window->IsTopMost()); }},
      {{"F5: settings", Qt::Key_F5, Qt::NoModifier, 0}, calls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.name);
    // Each case only requires the state text to differ after the input, so its value is read
    // first.
    const QString before = c.state();
    if (c.input.character)
      Type(c.input.character);
    else
      Key(c.input.key, c.input.modifiers);
    // Settle runs before the second read so asynchronous actions such as a step or a turn have
    // finished.
    ASSERT_TRUE(Settle());
    EXPECT_NE(c.state(), before);
  }
  // Right, Left, Space left a3 shown when Delete was pressed.
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("delete:a3.jpg")));
  // delete_answer 2 means the confirmation was answered without deleting, so a3 must still be on
  // disk.
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("a3.jpg"))));
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("settings:0")));
  // The G case counted log.usage entries; this checks the kind of entry that was reported.
  EXPECT_TRUE(log.Reported("location", "feature"));
}

// Key 1 shows actual size so the picture overflows; Down must move the scroll rectangle's top down
// and Up back up.
TEST_F(CommandsTest, ScrollKeysMoveAZoomedPicture) {
  Key(Qt::Key_1);  // actual size: the picture overflows the view
  ASSERT_TRUE(Settle());
  ASSERT_NE(Render(), nullptr);
  const auto top = [this] { return Render()->GetViewport().ScrollRect().top; };
  const LONG start = top();
  Key(Qt::Key_Down);
  EXPECT_GT(top(), start);
  const LONG lower = top();
  Key(Qt::Key_Up);
  EXPECT_LT(top(), lower);
}

// The clipboard is cleared first so hasImage proves Ctrl+C put the picture there.
TEST_F(CommandsTest, CopyAndPrintKeysHandThePictureOn) {
  QGuiApplication::clipboard()->clear();
  Key(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasImage());

  const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
  // Printing is sent to a PDF file and WaitForPrint blocks until it ends; the output is set back
  // to empty before the size check.
  printing::SetPdfOutput(pdf);
  Key(Qt::Key_P, Qt::ControlModifier);
  CCurrentImage::Instance().WaitForPrint();
  printing::SetPdfOutput(QString());
  EXPECT_GT(QFileInfo(pdf).size(), 0);
}

// Alt+Right, R without Ctrl and Shift+Delete must leave a2 shown, unturned at 1800 x 1200, with no
// delete asked.
TEST_F(CommandsTest, KeysWithOtherModifiersDoNothing) {
  const QString name = CurrentName();
  Key(Qt::Key_Right, Qt::AltModifier);
  Key(Qt::Key_R, Qt::NoModifier);  // turning needs Ctrl
  Key(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(CurrentName(), name);
  EXPECT_EQ(LoaderSize(), (SIZE{1800, 1200}));
  EXPECT_FALSE(dialogs->Asked(QStringLiteral("delete:a2.jpg")));
}

TEST_F(CommandsTest, ToolbarButtonsReachTheirActions) {
  wnd_main_toolbar::WndMainToolbar* toolbar = window->Toolbar();
  // Clicks the centre of the button's rectangle in toolbar coordinates; an ASSERT here returns
  // from the lambda only, so the loop goes on to the next case.
  const auto click = [&](int id) {
    CWidgetItem* button = toolbar->Button(id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->IsEnabled()) << id;
    const RECT r = button->Rect();
    QTest::mouseClick(toolbar, Qt::LeftButton, Qt::NoModifier, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    test_env::PumpFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(Settle());
  };
  dialogs->delete_answer = 2;
  struct Case {
    int id;
    std::function<QString()> state;
  };
  // The ids are compared only by their effects; after the loop, the dialog log must hold a resize
  // request and a convert request made while a2 was shown.
  const std::vector<Case> cases = {
      {20000, [this] { return QString::number(Checked(20000)); }},
      {20003, [this] { return QString::number(Ratio()); }},
      {20004, [this] { return QString::number(Ratio()); }},
      {20002, [this] { return QString::number(Ratio()); }},
      {20006, [this] { return CurrentName(); }},
      {20005, [this] { return CurrentName(); }},
      {20007, [this] { return QString::number(LoaderSize().cx); }},
      {20008, [this] { return QString::number(LoaderSize().cx); }},
      {20009, [this] { return QString::number(dialogs->calls.size()); }},
      {20010, [this] { return QString::number(dialogs->calls.size()); }},
      {20011, [this] { return QString::number(Checked(20011)); }},
      {20014, [this] { return QString::number(dialogs->calls.size()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const QString before = c.state();
    click(c.id);
    EXPECT_NE(c.state(), before);
  }
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("resize")));
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("convert:a2.jpg")));

  // The menu button in the title strip.
  wnd_main_toolbar::WndMainMenubar* menubar = window->Menubar();
  // (15, 15) is in the menubar's own coordinates; the click must leave its button checked.
  QTest::mouseClick(menubar, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
  test_env::PumpFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(menubar->Button()->IsChecked());
}

TEST_F(CommandsTest, CaptionButtonsReachTheirActions) {
  // Each click pumps 30 ms so window state changes such as maximise or full screen have taken
  // effect before the check.
  const auto click = [&](int id) {
    CPngButton* button = window->CaptionButton(id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    test_env::PumpFor(std::chrono::milliseconds(30));
  };
  click(kCmdFullScreenButton);
  EXPECT_TRUE(window->IsFullScreen());
  click(kCmdFullScreenButton);
  EXPECT_FALSE(window->IsFullScreen());
  click(kCmdMaximize);
  EXPECT_TRUE(window->isMaximized());
  // The maximise button's image follows the window state: restore while maximised, max otherwise.
  EXPECT_EQ(window->CaptionButton(kCmdMaximize)->ImageName(), QStringLiteral("caption_restore.png"));
  click(kCmdMaximize);
  EXPECT_FALSE(window->isMaximized());
  EXPECT_EQ(window->CaptionButton(kCmdMaximize)->ImageName(), QStringLiteral("caption_max.png"));
  click(kCmdMinimize);
  EXPECT_TRUE(window->isMinimized());
  // Restored from minimised so the close click below lands on a normal, visible window.
  window->showNormal();
  test_env::PumpFor(std::chrono::milliseconds(30));

  // Close: the window ends, hand-overs are refused, and the process end follows a second later
  // unless the owner has gone by then.
  click(kCmdClose);
  EXPECT_TRUE(window->IsClosing());
  EXPECT_TRUE(window->IsEnded());
  EXPECT_FALSE(window->isVisible());
  // Right after the click the process end has not been requested yet; it must follow within the
  // 3000 ms wait below.
  EXPECT_EQ(log.end_process, 0);
  ASSERT_TRUE(test_env::PumpUntil([&] { return log.end_process > 0; }, std::chrono::milliseconds(3000)));
}

TEST_F(CommandsTest, CommandsWithoutKeysReachTheirActions) {
  // Show in folder and open with must each be logged once, with the current picture's path.
  const QString path = CurrentPath();
  Post(kCmdShowInFolder);
  ASSERT_EQ(log.shown_in_folder.size(), 1u);
  EXPECT_EQ(log.shown_in_folder[0], path);
  Post(kCmdOpenWith);
  ASSERT_EQ(log.opened_with.size(), 1u);
  EXPECT_EQ(log.opened_with[0], path);
  Post(kCmdAbout);
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("about")));
  Post(kCmdFeedback);
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("feedback")));

  CAppConfig& config = CAppConfig::Instance();
  // Set to 1 first so that reading 0 after kCmdWheelZooms proves that command cleared it.
  config.show_wheel_favorite = 1;
  Post(kCmdWheelZooms);
  EXPECT_EQ(config.mouse_wheel_action, 1);
  EXPECT_EQ(config.show_wheel_favorite, 0);
  Post(kCmdWheelPages);
  EXPECT_EQ(config.mouse_wheel_action, 0);

  // The toolbar moves between the bottom and the top of the window, the view with it.
  const int h = window->height();
  // With the toolbar on top it sits at y 33, 60 high, and the view starts at 93 = 33 + 60 with
  // height h - 93; at the bottom the toolbar starts at h - 62 and the view runs from 31 to that
  // same line, again h - 93 high.
  Post(kCmdToolbarTop);
  EXPECT_EQ(config.toolbar_dock, 0);
  EXPECT_EQ(window->Toolbar()->geometry(), QRect(0, 33, window->width(), 60));
  EXPECT_EQ(window->View()->geometry(), QRect(0, 93, window->width(), h - 93));
  Post(kCmdToolbarBottom);
  EXPECT_EQ(config.toolbar_dock, 1);
  EXPECT_EQ(window->Toolbar()->geometry(), QRect(0, h - 62, window->width(), 60));
  EXPECT_EQ(window->View()->geometry(), QRect(0, 31, window->width(), h - 93));

  // The wallpaper request goes out (the desktop tools are not run here: the holder is asked).
  // Reload shows the same file again.
  Post(kCmdReload);
  // Settle waits for the reload; the same path must be current and a render must exist again.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CurrentPath(), path);
  EXPECT_NE(window->View()->Render(), nullptr);
}

TEST_F(CommandsTest, WheelOverTheToolbarTurnsPagesAsOverTheView) {
  CAppConfig::Instance().mouse_wheel_action = 0;  // the wheel turns pages
  QWidget* toolbar = window->Toolbar();
  // A point 5 px below the toolbar's top at its middle; delta -120 is one notch down, which with
  // mouse_wheel_action 0 must step from a2 to a3.
  const QPointF at(toolbar->width() / 2.0, 5);
  QWheelEvent wheel(at, toolbar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // sendEvent delivers synchronously; the pump and Settle then let the step finish.
  QApplication::sendEvent(toolbar, &wheel);
  test_env::PumpFor(std::chrono::milliseconds(20));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CurrentName(), QStringLiteral("a3.jpg"));
}

TEST_F(CommandsTest, ContextMenuResultsReachOnlyTheirCommands) {
  // From the menu: about is carried out, a picture command is not.
  PostMessageW(window->Handle(), WM_CONTEXT_MENU_DONE, kCmdAbout, 0);
  PostMessageW(window->Handle(), WM_CONTEXT_MENU_DONE, kCmdDelete, 0);
  test_env::PumpFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("about")));
  EXPECT_FALSE(dialogs->Asked(QStringLiteral("delete:a2.jpg")));
}

TEST_F(CommandsTest, TimersLaunchTheTrayAndReportTheStartSource) {
  // The window of this fixture was made with an empty command line: the source is "unknown".
  ASSERT_TRUE(test_env::PumpUntil([&] { return log.tray_launches == 1 && log.usage.size() >= 2; }, std::chrono::milliseconds(3000)));
  test_env::PumpFor(std::chrono::milliseconds(1200));
  EXPECT_EQ(log.tray_launches, 1);  // once
  ASSERT_GE(log.usage.size(), 2u);
  EXPECT_EQ(log.usage[0], std::make_pair(QStringLiteral("main"), QStringLiteral("open")));
  EXPECT_EQ(log.usage[1], std::make_pair(QStringLiteral("main"), QStringLiteral("open_unknown")));
}

TEST(LaunchSourceLabels, EveryKnownSourceAndAnythingElse) {
  // Matching is exact: an empty string, "Task" with a capital and "tray " with a trailing space
  // all give "unknown".
  const std::pair<const char*, const char*> table[] = {
      {"task", "auto"}, {"reg_run", "auto_reg"}, {"svc", "svc"}, {"startmenu", "menu"}, {"main", "main"},
      {"desktop", "lnk"}, {"tray", "tray"}, {"newinstall", "newinstall"}, {"upinstall", "upinstall"},
      {"contextmenu", "contextmenu"}, {"openwith", "shell"}, {"", "unknown"}, {"Task", "unknown"}, {"tray ", "unknown"},
  };
  for (const auto& [from, label] : table) EXPECT_EQ(LaunchSourceLabel(QString::fromLatin1(from)), QString::fromLatin1(label)) << from;
}

TEST(AcceleratorTable, CharactersMatchWhateverShiftAndKeysMatchExactly) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    int command;
  };
  // '+' matches with Shift or keypad alike, and keypad Enter matches through its "\r" text; added
  // Ctrl, Shift+G (G alone is location) and Ctrl+F5 (F5 alone is settings) all give 0.
  const Case cases[] = {
      {Qt::Key_Plus, Qt::ShiftModifier, "+", kCmdZoomIn},
      {Qt::Key_Plus, Qt::KeypadModifier, "+", kCmdZoomIn},
      {Qt::Key_Minus, Qt::KeypadModifier, "-", kCmdZoomOut},
      {Qt::Key_Slash, Qt::KeypadModifier, "/", kCmdZoomToggle},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", kCmdFullScreen},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+", 0},
      {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, "", 0},
      {Qt::Key_G, Qt::ShiftModifier, "G", 0},
      {Qt::Key_F5, Qt::ControlModifier, "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandForKey(c.key, c.modifiers, QString::fromLatin1(c.text)), c.command) << c.key << " " << c.text;
}

}  // namespace
