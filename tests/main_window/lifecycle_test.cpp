// The main window's life: the start-up open, full screen and Escape, hand-overs from a second start
// (also malformed ones, and after the close button), dropped files, the tray program's quit, the
// private messages of the other windows, and the frame's size limits.
#include "main_window_test_util.h"

#include "basic_lib/message_window.h"
#include "ipc/ipc_message.h"
#include "ipc/ipc_message_mgr.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/profile.h"
#include "popup_dialog/default_viewer.h"
#include "main_window/main_commands.h"
#include "main_window/window_frame.h"
#include "wnd_main_toolbar/wnd_main_logo.h"

#include <QLabel>
#include <QMimeData>
#include <QUrl>

using namespace main_window;
using main_window_test::MainWindowTest;

namespace {

// The one shared picture that every test copies under new names; the title check expects its size
// to read 100x68.
constexpr const char* kSmall = "exif/canon_40d.jpg";

// Adds helpers that build picture copies and send raw WM_COPYDATA hand-overs, so the window's own
// decoding of the block is exercised.
class LifecycleTest : public MainWindowTest {
 protected:
  // Returns an empty string when the copy fails, which several tests assert against before using
  // the name.
  QString Make(const QString& name) { return Copy(QString::fromLatin1(kSmall), name); }
  // A hand-over block as a second start sends it: UTF-16 with its terminating zero.
  LRESULT SendBlock(const QByteArray& bytes, std::uintptr_t tag = kHandOverTag) {
    // The copy gives lpData a non-const buffer that lives until the synchronous SendMessageW
    // returns; an empty array sends a null pointer with cbData 0, the "no data" case.
    QByteArray copy = bytes;
    COPYDATASTRUCT block;
    block.dwData = tag;
    block.cbData = DWORD(copy.size());
    block.lpData = copy.isEmpty() ? nullptr : copy.data();
    // The answer is what the window's WM_COPYDATA handler returns: the tests expect 1 for an
    // accepted block and 0 for another tag, no data or a closing window.
    return SendMessageW(window->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block));
  }
  // QString::utf16 is zero-terminated, so (size + 1) * 2 bytes take the terminator in: "ab" gives
  // 6 bytes.
  static QByteArray Utf16Block(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
  }
};

TEST_F(LifecycleTest, EnterTogglesFullScreenEscapeLeavesItAndEscapeOutsideCloses) {
  ASSERT_TRUE(Show());
  // Kept to check that leaving full screen puts the frame back exactly where it was.
  const QRect normal = window->geometry();
  Key(Qt::Key_Return);
  EXPECT_TRUE(window->IsFullScreen());
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_FALSE(window->Toolbar()->isVisible());
  EXPECT_FALSE(window->Logo()->isVisible());
  // The picture takes the toolbar's band.
  EXPECT_EQ(window->View()->geometry().bottom(), window->height() - 1);
  // Key_Enter leaves full screen just as Key_Return entered it.
  Key(Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_FALSE(window->IsFullScreen());
  Key(Qt::Key_Return);
  ASSERT_TRUE(window->IsFullScreen());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(window->IsFullScreen());
  EXPECT_FALSE(window->IsEnded());
  // The restored geometry is applied from the event queue, so it is compared only after a pump.
  test_env::PumpFor(std::chrono::milliseconds(30));
  EXPECT_EQ(window->geometry(), normal);
  EXPECT_TRUE(window->Toolbar()->isVisible());
  // With full screen already left, a second Escape ends the window and hides it.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(window->IsEnded());
  EXPECT_FALSE(window->isVisible());
  // Escape is not a quit: no forced end of the process.
  EXPECT_FALSE(window->IsClosing());
}

TEST_F(LifecycleTest, DoModalReturnsWhenTheWindowCloses) {
  // DoModal runs its own loop, so the Escape has to come from a timer that fires inside that loop;
  // 2 is the value that loop returns when Escape ends it.
  QTimer::singleShot(200, window.get(), [this] { QTest::keyClick(window.get(), Qt::Key_Escape); });
  EXPECT_EQ(window->DoModal(), 2);
  EXPECT_TRUE(window->IsEnded());
}

TEST_F(LifecycleTest, HandOverAfterTheCloseButtonAnswersZero) {
  ASSERT_TRUE(Show());
  const QString first = Make(QStringLiteral("first.jpg"));
  const QString second = Make(QStringLiteral("second.jpg"));
  EXPECT_EQ(window->HandOver(first), 1);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CurrentPath(), first);
  // Once the close button's command has run, both the direct call and a raw block answer 0 and the
  // shown picture stays first.
  window->OnCommand(kCmdClose);
  EXPECT_TRUE(window->IsClosing());
  EXPECT_EQ(window->HandOver(second), 0);
  EXPECT_EQ(SendBlock(Utf16Block(second)), 0);
  EXPECT_EQ(CurrentPath(), first);
}

TEST_F(LifecycleTest, HandOverOfPathsAndSwitches) {
  ASSERT_TRUE(Show());
  QDir(dir.path()).mkdir(QStringLiteral("album"));
  // The folder cases expect P2.jpg to be the first of p10, p9 and P2 that the folder opens.
  for (const char* name : {"album/p10.jpg", "album/p9.jpg", "album/P2.jpg"}) ASSERT_FALSE(Make(QString::fromLatin1(name)).isEmpty());
  const QString spaces = Make(QStringLiteral("with spaces and \"quotes\" 'too'.jpg"));
  const QString unicode = Make(QStringLiteral("日本語 ünï.jpg"));
  // A picture extension with text inside: it still becomes the current path, and the view shows
  // its load-error item.
  const QString text_file = dir.filePath(QStringLiteral("readme.jpg"));
  ASSERT_TRUE(test_env::WriteAll(text_file, "plain text, not a picture"));

  struct Case {
    QString text;
    QString expected_path;  // empty: what was shown stays
    int item;               // an item the view must show, 0 for a picture
  };
  // Quotes around a path are stripped, a folder with or without a trailing slash opens its first
  // picture, and a missing file, an empty text or a 100000-character text leave the shown picture
  // as it was.
  const Case cases[] = {
      {spaces, spaces, 0},
      {QLatin1Char('"') + unicode + QLatin1Char('"'), unicode, 0},
      {dir.filePath(QStringLiteral("album")), dir.filePath(QStringLiteral("album/P2.jpg")), 0},
      {dir.filePath(QStringLiteral("album/")), dir.filePath(QStringLiteral("album/P2.jpg")), 0},
      {text_file, text_file, main_view::kItemLoadError},
      {dir.filePath(QStringLiteral("missing.jpg")), QString(), 0},
      {QString(), QString(), 0},
      {QString(100000, QLatin1Char('x')), QString(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(80).toStdString());
    const QString before = CurrentPath();
    // Every case is answered 1, even those that open nothing.
    EXPECT_EQ(SendBlock(Utf16Block(c.text)), 1);
    ASSERT_TRUE(Settle());
    // An empty expected path means the picture from before this case must still be current.
    EXPECT_EQ(CurrentPath(), c.expected_path.isEmpty() ? before : c.expected_path);
    if (c.item) {
      EXPECT_NE(window->View()->FindItem(c.item), nullptr);
    }
  }

  // Switches: the settings page, the lock-screen page, raise only.
  EXPECT_EQ(window->HandOver(QStringLiteral("--setting")), 1);
  EXPECT_EQ(window->HandOver(QStringLiteral("--LockscreenSet")), 1);
  EXPECT_EQ(window->HandOver(QStringLiteral("--show-existing")), 1);
  // The fake records "settings:" plus the page, so 0 comes from --setting and 4 from
  // --LockscreenSet; --show-existing asks for no dialog.
  test_env::PumpFor(std::chrono::milliseconds(30));
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("settings:0")));
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("settings:4")));
}

TEST_F(LifecycleTest, MalformedHandOverBlocksEndSafely) {
  ASSERT_TRUE(Show());
  const QString path = Make(QStringLiteral("ok.jpg"));
  // A known picture is opened first, so any block that changes what is shown is caught.
  ASSERT_TRUE(Open(path));
  QByteArray lone_surrogate;
  // A high surrogate followed by 'x' instead of a low surrogate, then the terminator.
  for (char16_t unit : {u'/', u't', char16_t(0xD800), u'x', char16_t(0)})
    lone_surrogate.append(reinterpret_cast<const char*>(&unit), 2);
  QByteArray no_terminator = Utf16Block(path);
  // Dropping the last two bytes removes the zero unit.
  no_terminator.chop(2);
  QByteArray odd = Utf16Block(path);
  // An odd byte count splits the last UTF-16 unit.
  odd.chop(1);
  // Three stray bytes after the terminating zero unit.
  const QByteArray trailing = Utf16Block(path) + QByteArray("\x41\x00\x42", 3);
  struct Case {
    const char* name;
    QByteArray bytes;
    std::uintptr_t tag;
    LRESULT answer;
  } cases[] = {
      {"lone surrogate", lone_surrogate, kHandOverTag, 1},
      {"no terminator", no_terminator, kHandOverTag, 1},
      {"odd length", odd, kHandOverTag, 1},
      {"bytes after the terminator", trailing, kHandOverTag, 1},
      {"one byte", QByteArray(1, 'a'), kHandOverTag, 1},
      {"another tag", Utf16Block(path), 0x1234, 0},
      {"no data", QByteArray(), kHandOverTag, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendBlock(c.bytes, c.tag), c.answer);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CurrentPath(), path);  // the same file again, or nothing new
  }
}

// Each case builds a fresh window from freshly parsed arguments, as a new process would.
TEST_F(LifecycleTest, StartUpOpensTheCommandLinePathOrItsFolderOrTheWelcome) {
  QDir(dir.path()).mkdir(QStringLiteral("pics"));
  // b.jpg is made before a.jpg, yet the folder case expects a.jpg, so the first picture is taken
  // by name rather than by creation order.
  ASSERT_FALSE(Make(QStringLiteral("pics/b.jpg")).isEmpty());
  ASSERT_FALSE(Make(QStringLiteral("pics/a.jpg")).isEmpty());
  struct Case {
    QString arguments;
    QString expected;
  } cases[] = {
      {QStringLiteral("\"%1\"").arg(dir.filePath(QStringLiteral("pics/b.jpg"))), dir.filePath(QStringLiteral("pics/b.jpg"))},
      {QStringLiteral("\"%1\"").arg(dir.filePath(QStringLiteral("pics"))), dir.filePath(QStringLiteral("pics/a.jpg"))},
      {QStringLiteral("\"%1\"").arg(dir.filePath(QStringLiteral("nothing.jpg"))), QString()},
      {QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.toStdString());
    // The old window goes first, then the shared current image is cleared, so the previous case's
    // picture can't pass for this one.
    window.reset();
    CCurrentImage::Instance().Open(QString());
    // A fresh CCommandLine keeps the previous case's arguments from carrying over; the window
    // holds its address from MakeWindow.
    command_line = CCommandLine();
    command_line.Parse(c.arguments);
    MakeWindow();
    ASSERT_TRUE(Show());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CurrentPath(), c.expected);
    // The logo is the full one exactly while nothing is open.
    EXPECT_EQ(window->Logo()->IsExpanded(), c.expected.isEmpty());
    // The title is never empty, the welcome case included.
    EXPECT_EQ(window->windowTitle().isEmpty(), false);
  }
  // "--setting" opens the settings once the window exists.
  window.reset();
  command_line = CCommandLine();
  command_line.Parse(QStringLiteral("--setting"));
  MakeWindow();
  ASSERT_TRUE(Show());
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("settings:0")));
}

TEST_F(LifecycleTest, DropsOpenTheFirstPictureOnly) {
  ASSERT_TRUE(Show());
  const QString a = Make(QStringLiteral("drop a.jpg"));
  const QString b = Make(QStringLiteral("drop b.jpg"));
  const QString text = dir.filePath(QStringLiteral("notes.txt"));
  ASSERT_TRUE(test_env::WriteAll(text, "text"));
  const auto drop = [&](const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPoint centre = window->rect().center();
    // The enter event goes before the drop, in the order a real drag sends them.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &dropped);
    ASSERT_TRUE(Settle());
  };
  // Only the first entry counts: b wins over a.
  drop({b, a});
  EXPECT_EQ(CurrentPath(), b);
  // A text file first means nothing opens, even though a picture follows it.
  drop({text, a});
  EXPECT_EQ(CurrentPath(), b);
  // A dropped folder opens its first picture, "drop a.jpg".
  drop({dir.path()});
  EXPECT_EQ(CurrentPath(), a);
}

TEST_F(LifecycleTest, TheTrayProgramsQuitEndsTheViewer) {
  ASSERT_TRUE(Show());
  // A message for this routing id that is not kIPCExit leaves the window running.
  IPC::Message other(CIPCMessageMgr::kViewerRoutingId, kIPCLockScreen, CIPCMessageMgr::kPriority);
  window->OnMessageReceived(other);
  EXPECT_FALSE(window->IsClosing());
  IPC::Message quit(CIPCMessageMgr::kViewerRoutingId, kIPCExit, CIPCMessageMgr::kPriority);
  window->OnMessageReceived(quit);
  EXPECT_TRUE(window->IsClosing());
  EXPECT_TRUE(window->IsEnded());
  EXPECT_EQ(window->GetRoutingId(), CIPCMessageMgr::kViewerRoutingId);
  // After the tray program's quit, hand-overs are refused.
  EXPECT_EQ(window->HandOver(QString()), 0);
}

TEST_F(LifecycleTest, LastWindowCheckRunsOnlyWithCompletelyExit) {
  ASSERT_TRUE(Show());
  // With completely_exit 0, closing never runs the last-window check.
  window->close();
  EXPECT_EQ(log.last_window_checks, 0);
  // The first window is replaced, and completely_exit is set before Show so that the new window's
  // close counts exactly once.
  MakeWindow();
  CAppConfig::Instance().completely_exit = 1;
  ASSERT_TRUE(Show());
  window->close();
  EXPECT_EQ(log.last_window_checks, 1);
}

TEST_F(LifecycleTest, PrivateMessagesOfTheOtherWindows) {
  ASSERT_TRUE(Show());
  // Posted rather than sent, so both run only while PumpFor serves the queue.
  PostMessageW(window->Handle(), WM_DEFAULT_VIEWER_PROMPT, 0, 0);
  PostMessageW(window->Handle(), WM_LOCKSCREEN_SETTING, 0, 0);
  test_env::PumpFor(std::chrono::milliseconds(30));
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("prompt")));
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("settings:4")));

  // The title label follows the width the title model asks for, beside the logo, never under the
  // caption buttons.
  SendMessageW(window->Handle(), WM_TITLE_LABEL_WIDTH, 200, 29);
  QLabel* label = window->TitleLabel();
  EXPECT_EQ(label->geometry(), QRect(window->Logo()->geometry().right() + 11, 1, 200, 29));
  // An oversized width is clamped so that the label ends left of the menu button.
  SendMessageW(window->Handle(), WM_TITLE_LABEL_WIDTH, 5000, 29);
  EXPECT_LT(label->geometry().right(), window->Menubar()->geometry().left());

  // A picture open: the title names it, the caption follows.
  const QString path = Make(QStringLiteral("titled.jpg"));
  ASSERT_TRUE(Open(path));
  // The title starts with the file name and then its pixel size.
  EXPECT_TRUE(label->text().startsWith(QStringLiteral("titled.jpg ( 100x68")));
  EXPECT_EQ(window->windowTitle(), label->text());
  EXPECT_FALSE(window->Logo()->IsExpanded());
}

TEST_F(LifecycleTest, FrameLimitsAndLayout) {
  ASSERT_TRUE(Show());
  EXPECT_EQ(window->minimumSize(), QSize(700, 500));
  // A resize below the minimum is held at 700 x 500.
  window->resize(300, 200);
  test_env::PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(window->size(), QSize(700, 500));
  window->resize(1000, 700);
  test_env::PumpFor(std::chrono::milliseconds(20));
  // Caption buttons from the right edge leftwards, the menu button left of them.
  const int ids[] = {kCmdClose, kCmdMaximize, kCmdMinimize, kCmdFullScreenButton};
  // Each button is 30 pixels wide, counted from the right edge: close at 970, maximise at 940,
  // minimise at 910, full screen at 880.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(window->CaptionButton(ids[i])->geometry(), QRect(1000 - 30 * (i + 1), 1, 30, 30));
  // The menu button fills the fifth slot, at 1000 - 150 = 850.
  EXPECT_EQ(window->Menubar()->geometry(), QRect(1000 - 150, 1, 30, 30));
  // The view starts below the 31-pixel title band and ends at y 637, right above the toolbar at
  // 638; the toolbar is 60 high and leaves 2 pixels beneath it.
  EXPECT_EQ(window->View()->geometry(), QRect(0, 31, 1000, 700 - 93));
  EXPECT_EQ(window->Toolbar()->geometry(), QRect(0, 700 - 62, 1000, 60));

  // The edges resize through the window manager: a grip along each edge and at each corner, on
  // top of the children, while the window is neither maximised nor full screen.
  QList<CResizeGrip*> grips;
  // Only direct children are searched: the eight grips are the window's own.
  for (QObject* child : window->children())
    if (auto* grip = dynamic_cast<CResizeGrip*>(child)) grips << grip;
  ASSERT_EQ(grips.size(), 8);
  QRegion covered;
  for (CResizeGrip* grip : grips) {
    EXPECT_TRUE(grip->isVisible());
    // childAt returning the grip at its centre shows that the grip lies above the other children.
    EXPECT_EQ(window->childAt(grip->geometry().center()), grip);
    covered += grip->geometry();
  }
  // The middle of each edge, plus the top-left and bottom-right corners.
  for (const QPoint p : {QPoint(0, 350), QPoint(999, 350), QPoint(500, 0), QPoint(500, 699), QPoint(0, 0), QPoint(999, 699)})
    EXPECT_TRUE(covered.contains(p)) << p.x() << "," << p.y();
  // The caption buttons stay clickable but for the outermost corner pixels.
  EXPECT_EQ(window->childAt(QPoint(1000 - 15, 16)), window->CaptionButton(kCmdClose));
  // Maximised, the window manager owns the size, so every grip is hidden.
  window->showMaximized();
  test_env::PumpFor(std::chrono::milliseconds(20));
  for (CResizeGrip* grip : grips) EXPECT_FALSE(grip->isVisible());
}

TEST_F(LifecycleTest, PlacementIsRestoredAtCreationAndKeptAtTheEnd) {
  CAppConfig& config = CAppConfig::Instance();
  // The per-user folder exists once the application has started.
  ASSERT_TRUE(QDir().mkpath(paths::UserDataFolder()));
  // Inside the offscreen screen's 800 x 600.
  config.last_position = QStringLiteral("60_50_760_560");
  ASSERT_TRUE(Show());
  EXPECT_EQ(window->geometry(), QRect(60, 50, 700, 510));
  window->setGeometry(80, 70, 710, 520);
  // Left in full screen: the rectangle before it is what is kept.
  Key(Qt::Key_Return);
  ASSERT_TRUE(window->IsFullScreen());
  // Destroying the window while it is full screen keeps the rectangle from before: 80 + 710 = 790,
  // 70 + 520 = 590.
  window.reset();
  EXPECT_EQ(config.last_position, QStringLiteral("80_70_790_590"));
  // And written to the settings file.
  EXPECT_EQ(profile::GetString(QStringLiteral("app"), QStringLiteral("last_position"), QString(), 260, config.ConfigFile()),
            QStringLiteral("80_70_790_590"));
}

TEST_F(LifecycleTest, StartUpCheckStartsAfterTheFirstOpenWithTheWindow) {
  HWND asked = 0;
  QString shown_then = QStringLiteral("not asked");
  CMiravueDlg::Services services = TestServices();
  // The hook records the handle it was given and the picture that was current at that moment, and
  // returns no check object.
  services.start_default_viewer_check = [&](HWND window_handle) {
    asked = window_handle;
    shown_then = CurrentPath();
    return std::unique_ptr<CStartDefaultViewerCheck>();
  };
  const QString path = Make(QStringLiteral("start.jpg"));
  // The arguments are parsed before Show, and the window reads them through the pointer set in
  // MakeWindow.
  command_line.Parse(QLatin1Char('"') + path + QLatin1Char('"'));
  window->SetServices(services);
  ASSERT_TRUE(Show());
  EXPECT_EQ(asked, window->Handle());
  // The path was already current when the check was asked for, so the check starts after the
  // start-up open.
  EXPECT_EQ(shown_then, path);
}

TEST_F(LifecycleTest, WithoutATrayProgramTheChannelIsHarmless) {
  CMiravueDlg::Services services = TestServices();
  // The real channel and the other-starts listener are both turned on here, with no tray program
  // running.
  services.connect_ipc = true;
  services.listen_for_other_starts = true;
  window->SetServices(services);
  ASSERT_TRUE(Show());
  // A message sent to the tray side must pass without harm while the tray is absent.
  PostMessageW(window->Handle(), WM_QUICK_INDEX_CHANGED, 0, 1);
  test_env::PumpFor(std::chrono::milliseconds(30));
  // Other starts find this window by its class, with its title.
  const auto found = local_ipc::EnumerateMainWindows(QString::fromLatin1(CMiravueDlg::kWindowClass));
  // Each window enumerated by class must carry a process id.
  EXPECT_TRUE(std::none_of(found.begin(), found.end(), [](const local_ipc::RemoteWindow& w) { return w.pid == 0; }));
  window.reset();
  // The message manager singleton is released only after the window that used it is gone, so the
  // next test starts without it.
  CIPCMessageMgr::DestroyInstance();
}

}  // namespace
