// The real viewer under a private X server, in a fresh home: what a user sees of a start with a
// picture, of a second start (handed over or a window of its own), of a crash, and of bad input.
#include "x_session.h"

#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/types.h>
#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Every picture is written in this colour unless a test passes another, and its area on a grab is
// found by it.
const QColor kPictureColor(40, 170, 70);
// A second picture gets this colour, so a grab tells which of two files is on the screen, as after
// a hand-over.
const QColor kOtherColor(30, 60, 200);
// Must stay equal to canvas_back_color in kViewConfig, because ExpectFittedAndCentred finds the
// view's area by this colour.
const QColor kCanvasColor(255, 0, 255);
// The canvas in a colour no chrome uses and no margin, so that the view's area and the picture
// can be told apart on the screen.
const QByteArray kViewConfig = "[app]\ncanvas_back_color=255,0,255\nview_margin=0\ndefault_viewer_start_tip=0\n";

// Keeps every viewer it starts in viewers_, so one clear() ends them all, between rounds of a test
// as well as in TearDown.
class ViewerE2E : public ViewerSuite {
 protected:
  // Whether any window of the process has a title containing text.
  bool AnyTitleHas(qint64 pid, const QString& text) {
    // Checks every window of the process, not only the first one.
    for (const XWindowInfo& w : client_->Windows(pid))
      if (w.title.contains(text)) return true;
    return false;
  }
  void TearDown() override {
    // Leftover viewers of a failed test must not answer the next test's hand-overs.
    viewers_.clear();
  }

  // The returned reference outlives later Start calls: growing the vector moves only the
  // unique_ptrs, not the Viewer they own. It dangles once viewers_ is cleared.
  Viewer& Start(const QStringList& arguments) {
    viewers_.push_back(std::make_unique<Viewer>(home_, server_->Display(), arguments));
    return *viewers_.back();
  }
  // The one window of the process once its title satisfies pred.
  XWindowInfo WindowOf(const Viewer& viewer, const std::function<bool(const QString&)>& pred,
                       std::chrono::milliseconds limit = 30s) {
    // Stays default-built (id 0) if WaitFor runs out of time, which is why every caller checks the
    // id against 0.
    XWindowInfo found;
    WaitFor(
        [&] {
          // The window list is fetched again on each poll, so windows mapped or retitled after the
          // call began are seen.
          for (const XWindowInfo& w : client_->Windows(viewer.Pid())) {
            if (pred(w.title)) {
              found = w;
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  static std::function<bool(const QString&)> TitleHas(const QString& text) {
    // The text is captured by value, so the predicate stays valid after the caller's string is
    // gone.
    return [text](const QString& title) { return title.contains(text); };
  }
  QString Picture(const QString& name, int width, int height, const QColor& color = kPictureColor) {
    const QString path = home_.Pictures() + QLatin1Char('/') + name;
    // A failed write is only EXPECTed, so the test goes on and fails later on what the screen
    // shows.
    EXPECT_TRUE(WritePicture(path, width, height, color));
    return path;
  }

  std::vector<std::unique_ptr<Viewer>> viewers_;
};


// The picture on the screen: shown whole, at the fit size of the view, centred in it.
void ExpectFittedAndCentred(const QImage& shot, QSize source, const QColor& color, const char* what) {
  // The drawn picture is the box of pixels in its own colour; an empty box means it is not drawn
  // yet or not at all.
  const QRect picture = BoundingBoxOf(shot, color);
  ASSERT_FALSE(picture.isEmpty()) << what << ": the picture is not on the screen";
  // The canvas shows only around the picture, so the view is the canvas box united with the
  // picture box; with view_margin=0 that is the whole view.
  const QRect view = BoundingBoxOf(shot, kCanvasColor, 8).united(picture);
  // Same shape as the file.
  EXPECT_LE(std::abs(picture.width() * source.height() - picture.height() * source.width()),
            std::max(source.width(), source.height()))
      << what;
  // Fit: as large as the view allows in one direction, never enlarged.
  const bool fills_width = std::abs(picture.width() - view.width()) <= 1;
  // A fit fills the view in at least one direction, within a pixel of rounding.
  const bool fills_height = std::abs(picture.height() - view.height()) <= 1;
  // A picture smaller than the view is shown at its own size, not enlarged, so that case passes
  // too.
  const bool actual_size = picture.width() == source.width() && picture.height() == source.height();
  EXPECT_TRUE(fills_width || fills_height || actual_size) << what << " picture " << picture.width() << "x"
                                                          << picture.height() << " in view " << view.width()
                                                          << "x" << view.height();
  // The gaps left and right of the picture match within a pixel; QRect's right() is inclusive on
  // both rects, so the difference is unaffected.
  EXPECT_LE(std::abs((picture.left() - view.left()) - (view.right() - picture.right())), 1) << what;
  EXPECT_LE(std::abs((picture.top() - view.top()) - (view.bottom() - picture.bottom())), 1) << what;
}

TEST_F(ViewerE2E, PictureFromTheCommandLine) {
  ASSERT_TRUE(home_.WriteConfig(kViewConfig));
  const QString path = Picture(QStringLiteral("one.jpg"), 3000, 2000);
  Picture(QStringLiteral("two.jpg"), 400, 300, kOtherColor);
  Viewer& viewer = Start({path});
  const XWindowInfo window = WindowOf(viewer, TitleHas(QStringLiteral("one.jpg")));
  ASSERT_NE(window.id, 0u) << qPrintable(viewer.Output());
  EXPECT_TRUE(window.title.contains(QStringLiteral("3000x2000"))) << qPrintable(window.title);
  QImage shot;
  // The window can be mapped before the picture is drawn, so the grab is repeated until the
  // picture's colour appears.
  ASSERT_TRUE(WaitFor([&] {
    shot = client_->Grab(window.rect);
    return !BoundingBoxOf(shot, kPictureColor).isEmpty();
  }));
  test_env::SaveScreenshot(shot, QStringLiteral("e2e_command_line.png"));
  ExpectFittedAndCentred(shot, QSize(3000, 2000), kPictureColor, "command line");
  // The zoom in the title is the fit ratio the picture is drawn at.
  const int percent = BoundingBoxOf(shot, kPictureColor).width() * 100 / 3000;
  // The title is polled, since the zoom it shows can be updated after the picture appears.
  const XWindowInfo zoomed = WindowOf(viewer, [percent](const QString& title) {
    const QRegularExpressionMatch zoom = QRegularExpression(QStringLiteral("(\\d+)%")).match(title);
    return zoom.hasMatch() && std::abs(zoom.captured(1).toInt() - percent) <= 1;
  });
  EXPECT_NE(zoomed.id, 0u) << "expected " << percent << "% in "
                           << qPrintable(client_->Windows(viewer.Pid()).at(0).title);
  // The position in the folder (natural order: "one" before "two") once the folder is listed.
  EXPECT_NE(WindowOf(viewer, TitleHas(QStringLiteral("1/2"))).id, 0u)
      << qPrintable(client_->Windows(viewer.Pid()).at(0).title);
}

// The picture's decode starts before the framework and the window, also on a first start (no view
// size known yet), and the view's size is kept for the next start. A JPEG loads none of the other
// codecs' libraries.
TEST_F(ViewerE2E, DecodeStartsBeforeTheWindowFromTheFirstStartOn) {
  // Variables set on home_ reach every viewer started after this, so both rounds print their
  // start-up trace.
  home_.SetVariable(QStringLiteral("VISTRA_TRACE_STARTUP"), QStringLiteral("1"));
  const QString path = Picture(QStringLiteral("large.jpg"), 3000, 2000);
  // The file that keeps the view's size between starts; each round expects it to exist by the time
  // the picture is drawn.
  const QString hint = home_.UserData() + QStringLiteral("temp/view_bound");
  // The first round starts with no such file in the fresh home; the second starts with the file
  // left by the first.
  for (const char* start : {"first", "second"}) {
    SCOPED_TRACE(start);
    Viewer& viewer = Start({path});
    const XWindowInfo window = WindowOf(viewer, TitleHas(QStringLiteral("large.jpg")));
    ASSERT_NE(window.id, 0u) << qPrintable(viewer.Output());
    ASSERT_TRUE(WaitFor([&] { return !BoundingBoxOf(client_->Grab(window.rect), kPictureColor).isEmpty(); }));
    const QString trace = viewer.Output();
    // Order in the output stands for order in time: the decode message must come before the one
    // for the framework's application object.
    const qsizetype decode = trace.indexOf(QStringLiteral("prepared decode begins"));
    const qsizetype framework = trace.indexOf(QStringLiteral("application object made"));
    ASSERT_GE(decode, 0) << qPrintable(trace);
    ASSERT_GE(framework, 0) << qPrintable(trace);
    EXPECT_LT(decode, framework) << qPrintable(trace);
    // A JPEG never loads the module of the other codecs, nor the libraries behind it.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(viewer.Pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libjpeg"));
    for (const char* library : {"codecs.so", "libheif", "libavif", "libjxl", "libraw"})
      EXPECT_FALSE(mapped.contains(library)) << library;
    QFile file(hint);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The content must be WIDTHxHEIGHT and nothing else after trimming, e.g. "1280x720".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+x\\d+$")).match(QString::fromLatin1(file.readAll().trimmed())).hasMatch());
    // Ends this round's viewer, so the next round's start is not a second instance beside it.
    viewers_.clear();
  }
}

TEST_F(ViewerE2E, SingleWindowModeHandsTheFileOver) {
  ASSERT_TRUE(home_.WriteConfig(kViewConfig + "only_one_instance=1\n"));
  const QString first = Picture(QStringLiteral("a.jpg"), 800, 600);
  // A space and a non-ASCII letter in the name check that the hand-over carries the path
  // unchanged.
  const QString second = Picture(QStringLiteral("b ä.jpg"), 640, 480, kOtherColor);
  Viewer& a = Start({first});
  const XWindowInfo window = WindowOf(a, TitleHas(QStringLiteral("a.jpg")));
  ASSERT_NE(window.id, 0u) << qPrintable(a.Output());
  Viewer& b = Start({second});
  // The pid is kept so the second start's windows can still be looked up after it has exited.
  const qint64 b_pid = b.Pid();
  ASSERT_TRUE(b.WaitForExit(10s)) << "the second start kept running";
  EXPECT_EQ(b.ExitStatus(), QProcess::NormalExit);
  EXPECT_EQ(b.ExitCode(), 0);
  EXPECT_NE(WindowOf(a, TitleHas(QStringLiteral("b ä.jpg"))).id, 0u);
  // The second start must never have mapped a window of its own.
  EXPECT_EQ(client_->Windows(b_pid).size(), 0u);
  QImage shot;
  EXPECT_TRUE(WaitFor([&] {
    // The grab shows the handed-over picture's colour, not just its name in the title.
    shot = client_->Grab(client_->Windows(a.Pid()).at(0).rect);
    return !BoundingBoxOf(shot, kOtherColor).isEmpty();
  }));
}

// The start a user makes (bin/vistra) hands its picture to a running single-window viewer before
// any of the viewer's own libraries are loaded: the dynamic loader's log of the second start names
// the hand-over module and no user-interface library.
TEST_F(ViewerE2E, SingleWindowHandOverLoadsNoUserInterfaceLibrary) {
  ASSERT_TRUE(home_.WriteConfig(kViewConfig + "only_one_instance=1\n"));
  const QString first = Picture(QStringLiteral("a.jpg"), 800, 600);
  const QString second = Picture(QStringLiteral("b.jpg"), 640, 480, kOtherColor);
  Viewer& a = Start({first});
  ASSERT_NE(WindowOf(a, TitleHas(QStringLiteral("a.jpg"))).id, 0u) << qPrintable(a.Output());
  // Set only after the first viewer is up, so the dynamic loader's log (LD_DEBUG=libs) comes only
  // from the second start.
  home_.SetVariable(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
  Viewer& b = Start({second});
  ASSERT_TRUE(b.WaitForExit(10s)) << "the second start kept running";
  EXPECT_EQ(b.ExitCode(), 0);
  const QString log = b.Output();
  EXPECT_TRUE(log.contains(QStringLiteral("handover.so"))) << qPrintable(log.left(2000));
  // The viewer's own program under the build's bin folder counts as a user-interface library here
  // as well.
  for (const QString& library : {QStringLiteral("libQt6Widgets"), QStringLiteral("libQt6Gui"),
                                 test_env::BinDir() + QStringLiteral("/viewer")})
    EXPECT_FALSE(log.contains(library)) << qPrintable(library) << " was loaded";
  EXPECT_NE(WindowOf(a, TitleHas(QStringLiteral("b.jpg"))).id, 0u);
}

TEST_F(ViewerE2E, NormalModeSecondStartHasItsOwnWindowUnlessTheFirstShowsNothing) {
  ASSERT_TRUE(home_.WriteConfig(kViewConfig));
  const QString first = Picture(QStringLiteral("a.jpg"), 800, 600);
  const QString second = Picture(QStringLiteral("b.jpg"), 640, 480, kOtherColor);
  Viewer& a = Start({first});
  ASSERT_NE(WindowOf(a, TitleHas(QStringLiteral("a.jpg"))).id, 0u) << qPrintable(a.Output());
  Viewer& b = Start({second});
  EXPECT_NE(WindowOf(b, TitleHas(QStringLiteral("b.jpg"))).id, 0u) << qPrintable(b.Output());
  EXPECT_TRUE(b.IsRunning());
  EXPECT_TRUE(AnyTitleHas(a.Pid(), QStringLiteral("a.jpg")));
  // Ends both viewers so neither can take the hand-over tried below.
  viewers_.clear();

  // A window that shows nothing takes the file.
  Viewer& empty = Start({});
  const XWindowInfo welcome = WindowOf(empty, [](const QString& title) { return !title.isEmpty(); });
  ASSERT_NE(welcome.id, 0u) << qPrintable(empty.Output());
  EXPECT_FALSE(welcome.title.contains(QStringLiteral(".jpg"))) << qPrintable(welcome.title);
  Viewer& c = Start({second});
  // The third start exiting with code 0 is what shows that it handed the file to the empty window
  // instead of opening one.
  ASSERT_TRUE(c.WaitForExit(10s)) << "the file was not handed to the empty window";
  EXPECT_EQ(c.ExitCode(), 0);
  EXPECT_NE(WindowOf(empty, TitleHas(QStringLiteral("b.jpg"))).id, 0u);
}

TEST_F(ViewerE2E, SettingSwitchWithoutARunningInstanceStartsNormally) {
  // No config is written, so defaults apply; with no viewer running the switch must bring up a
  // window of its own.
  Viewer& viewer = Start({QStringLiteral("--setting")});
  const XWindowInfo window = WindowOf(viewer, [](const QString& title) { return !title.isEmpty(); });
  EXPECT_NE(window.id, 0u) << qPrintable(viewer.Output());
  EXPECT_TRUE(viewer.IsRunning());
}

TEST_F(ViewerE2E, SwitchesGoToTheRunningViewer) {
  const QString path = Picture(QStringLiteral("a.jpg"), 640, 480);
  Viewer& a = Start({path});
  ASSERT_NE(WindowOf(a, TitleHas(QStringLiteral("a.jpg"))).id, 0u) << qPrintable(a.Output());
  // Each switch is sent to the running viewer; the start that carries it must exit 0 with no
  // window.
  for (const char* request : {"--setting", "--show-existing"}) {
    Viewer& b = Start({QString::fromLatin1(request)});
    const qint64 pid = b.Pid();
    ASSERT_TRUE(b.WaitForExit(10s)) << request << " started a viewer of its own";
    EXPECT_EQ(b.ExitCode(), 0) << request;
    EXPECT_TRUE(client_->Windows(pid).empty()) << request;
  }
  EXPECT_TRUE(a.IsRunning());
  EXPECT_TRUE(AnyTitleHas(a.Pid(), QStringLiteral("a.jpg")));
}

TEST_F(ViewerE2E, InstallerSwitchesEndWithoutAWindow) {
  // "/install": the viewer becomes the default for JPEG, and the choice is recorded.
  Viewer& install = Start({QStringLiteral("/install")});
  const qint64 install_pid = install.Pid();
  ASSERT_TRUE(install.WaitForExit(20s));
  EXPECT_EQ(install.ExitCode(), 0);
  EXPECT_TRUE(client_->Windows(install_pid).empty());
  // The choice is recorded in the viewer's own settings as well as in the desktop's mimeapps.list.
  EXPECT_TRUE(test_env::ReadAll(home_.UserData() + QStringLiteral("config.ini")).contains("user_set_default_viewer=1"));
  const QString mimeapps = home_.Config() + QStringLiteral("/mimeapps.list");
  EXPECT_TRUE(test_env::ReadAll(mimeapps).contains("image/jpeg=vistra.desktop")) << test_env::ReadAll(mimeapps).constData();

  // "/uninstall": the defaults are withdrawn and the per-user folder is gone, nothing else.
  const QString picture = Picture(QStringLiteral("keep.jpg"), 100, 100);
  Viewer& uninstall = Start({QStringLiteral("/uninstall")});
  ASSERT_TRUE(uninstall.WaitForExit(20s));
  EXPECT_EQ(uninstall.ExitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(home_.UserData()));
  EXPECT_FALSE(test_env::ReadAll(mimeapps).contains("vistra.desktop"));
  EXPECT_TRUE(QFileInfo::exists(picture));
}

TEST_F(ViewerE2E, CrashLeavesAReportAndNeverMoreThanTen) {
  // The crash folder is made first, so the ten old reports can be written into it.
  QDir().mkpath(home_.CrashFolder());
  // Ten older reports; natural order puts "old-2" before "old-10".
  for (int i = 1; i <= 10; ++i) {
    // The reports are empty files; only their names and count matter for pruning.
    QFile f(home_.CrashFolder() + QStringLiteral("/old-%1.dmp").arg(i));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString path = Picture(QStringLiteral("crash.jpg"), 640, 480);
  Viewer& viewer = Start({path});
  ASSERT_NE(WindowOf(viewer, TitleHas(QStringLiteral("crash.jpg"))).id, 0u) << qPrintable(viewer.Output());
  // The crash comes from outside with SIGSEGV, and the viewer's handler must still write a report
  // before the process ends.
  ASSERT_EQ(::kill(pid_t(viewer.Pid()), SIGSEGV), 0);
  ASSERT_TRUE(viewer.WaitForExit(20s));
  EXPECT_EQ(viewer.ExitStatus(), QProcess::CrashExit);
  const QStringList reports = QDir(home_.CrashFolder()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
  // 10 old plus 1 new makes 11, and one is pruned. In natural order old-1 goes first; in plain
  // string order old-10 would sort before old-2, so keeping old-10 shows which order was used.
  EXPECT_EQ(reports.size(), 10) << qPrintable(reports.join(QLatin1Char(' ')));
  EXPECT_FALSE(reports.contains(QStringLiteral("old-1.dmp")));
  EXPECT_TRUE(reports.contains(QStringLiteral("old-10.dmp")));
  QString ours;
  // The new report is the only name without the old- prefix.
  for (const QString& name : reports) {
    if (!name.startsWith(QLatin1String("old-"))) ours = name;
  }
  ASSERT_FALSE(ours.isEmpty());
  const QByteArray text = test_env::ReadAll(home_.CrashFolder() + QLatin1Char('/') + ours);
  EXPECT_TRUE(text.contains("signal: 11 (SIGSEGV)")) << text.constData();
  EXPECT_TRUE(text.contains("backtrace:")) << text.constData();
}

TEST_F(ViewerE2E, ClosingPrunesReportsToTen) {
  Viewer& viewer = Start({});
  const XWindowInfo window = WindowOf(viewer, [](const QString& title) { return !title.isEmpty(); });
  ASSERT_NE(window.id, 0u) << qPrintable(viewer.Output());
  // Reports of other runs that crashed while this one was open.
  QDir().mkpath(home_.CrashFolder());
  // Twelve reports are made while the viewer is open, so only the pruning at close can bring them
  // down to ten.
  for (int i = 1; i <= 12; ++i) {
    QFile f(home_.CrashFolder() + QStringLiteral("/r%1.dmp").arg(i));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  client_->RequestClose(window.id);
  ASSERT_TRUE(viewer.WaitForExit(20s));
  EXPECT_EQ(viewer.ExitStatus(), QProcess::NormalExit);
  const QStringList reports = QDir(home_.CrashFolder()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
  EXPECT_EQ(reports.size(), 10);
  // Natural order puts r1 and r2 first. Plain string order would drop r1 and r10 instead, so
  // checking that r2 is gone tells the two orders apart.
  for (const char* gone : {"r1.dmp", "r2.dmp"}) EXPECT_FALSE(reports.contains(QLatin1String(gone)));
}

TEST_F(ViewerE2E, InstalledViewerRunsAndIsOfferedForPictures) {
  // The prefix is a temporary folder, so the installed tree is deleted when the test ends.
  QTemporaryDir prefix(QDir::tempPath() + QStringLiteral("/vistra-install-XXXXXX"));
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  // Installs the current build tree into the prefix with CMake, whose path and build folder are
  // fixed when the test is compiled.
  install.start(QStringLiteral(VISTRA_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(VISTRA_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
  ASSERT_TRUE(install.waitForFinished(120000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();
  const QString root = prefix.path();
  const QByteArray entry = test_env::ReadAll(root + QStringLiteral("/share/applications/vistra.desktop"));
  EXPECT_TRUE(entry.contains("Exec=" + QFile::encodeName(root) + "/bin/vistra %F")) << entry.constData();
  // The trailing semicolon makes each type match as a whole entry of the list, not as the start of
  // a longer type.
  for (const char* mime : {"image/jpeg;", "image/png;", "image/gif;", "image/webp;"})
    EXPECT_TRUE(entry.contains(mime)) << mime;
  EXPECT_TRUE(entry.contains("Icon=vistra"));
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    // A missing icon file gives a null image, whose size never equals the expected one.
    const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/vistra.png").arg(root).arg(size));
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
  }
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/lib/vistra/vistra-desktop-gen")));

  // Started through bin/vistra, it finds its program folder and shows a picture.
  ASSERT_TRUE(home_.WriteConfig(kViewConfig));
  const QString path = Picture(QStringLiteral("inst.jpg"), 640, 480);
  // A plain QProcess, not a Viewer in viewers_, so TearDown does not end it; the kill at the end
  // does.
  QProcess viewer;
  // Same home and display as the fixture's viewers, with no fixture helper starting the process.
  viewer.setProcessEnvironment(home_.Environment(server_->Display()));
  viewer.start(root + QStringLiteral("/bin/vistra"), {path});
  ASSERT_TRUE(viewer.waitForStarted(10000));
  XWindowInfo window;
  EXPECT_TRUE(WaitFor([&] {
    for (const XWindowInfo& w : client_->Windows(viewer.processId()))
      if (w.title.contains(QStringLiteral("inst.jpg"))) window = w;
    return window.id != 0;
  }));
  if (window.id) {
    QImage shot;
    EXPECT_TRUE(WaitFor([&] {
      shot = client_->Grab(window.rect);
      return !BoundingBoxOf(shot, kPictureColor).isEmpty();
    }));
  }
  viewer.kill();
  viewer.waitForFinished(5000);
}

TEST_F(ViewerE2E, BadInputEndsInASensibleState) {
  QByteArray garbage(4096, '\0');
  // A fixed seed makes the garbage settings file the same on every run, so a failure can be
  // repeated.
  QRandomGenerator random(7);
  for (char& c : garbage) c = char(random.bounded(256));
  ASSERT_TRUE(home_.WriteConfig(garbage));
  const QString picture = Picture(QStringLiteral("q\"ü\".jpg"), 900, 600);
  const QString not_image = home_.Pictures() + QStringLiteral("/notes.jpg");
  ASSERT_TRUE(test_env::WriteAll(not_image, "this is not a picture"));
  struct Case {
    const char* name;
    QStringList arguments;
    QString title_has;  // empty: any window
  };
  const QString folder = home_.Pictures() + QStringLiteral("/folder");
  // b10 and b2: natural order puts b2 first, while plain string order would open b10.
  Picture(QStringLiteral("folder/b10.jpg"), 300, 200);
  Picture(QStringLiteral("folder/b2.jpg"), 300, 200);
  const std::vector<Case> cases = {
      {"name with quotes and non-ASCII under a garbage settings file", {picture}, QStringLiteral("q\"ü\".jpg")},
      {"a folder opens its first picture in browsing order", {folder}, QStringLiteral("b2.jpg")},
      {"missing file", {home_.Pictures() + QStringLiteral("/missing.jpg")}, QString()},
      {"not a picture", {not_image}, QString()},
      {"100 000-character argument", {QString(100000, QLatin1Char('a'))}, QString()},
  };
  for (const Case& c : cases) {
    Viewer& viewer = Start(c.arguments);
    // The lambda is wrapped in std::function because the two branches of ?: must have the same
    // type.
    const XWindowInfo window =
        WindowOf(viewer, c.title_has.isEmpty() ? std::function<bool(const QString&)>([](const QString& t) { return !t.isEmpty(); })
                                               : TitleHas(c.title_has));
    // Every case, however bad its input, must still end with a window on the screen and a viewer
    // that keeps running.
    EXPECT_NE(window.id, 0u) << c.name << ": " << qPrintable(viewer.Output());
    EXPECT_TRUE(viewer.IsRunning()) << c.name;
    // Each case ends its viewer before the next starts, so a later start does not hand its
    // argument to an earlier one.
    viewers_.clear();
  }
  // Opening a file that is not a picture must not rewrite it.
  EXPECT_EQ(test_env::ReadAll(not_image), QByteArray("this is not a picture"));
}

}  // namespace
}  // namespace e2e
