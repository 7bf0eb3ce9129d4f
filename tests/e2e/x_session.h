#pragma once
// What the end-to-end tests need of a real X server: a private Xvfb, the viewer started in a fresh
// home against it, and what a user would see (top-level windows with their titles and places, and
// the screen's pixels).
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct _XDisplay;

namespace e2e {

// A private Xvfb server (1920 x 1080, 24 bits) for the life of the object.
class XServer {
 public:
  XServer();
  ~XServer();
  bool IsRunning() const { return !display_.isEmpty(); }
  const QString& Display() const { return display_; }
  QString Error() const { return error_; }

 private:
  QProcess process_;
  QString display_;
  QString error_;
};

// A top-level window as the X server has it.
struct XWindowInfo {
  unsigned long id = 0;
  qint64 pid = 0;
  QString title;
  QRect rect;  // root coordinates
};

// One connection to the server.
class XClient {
 public:
  explicit XClient(const QString& display);
  ~XClient();
  bool IsOpen() const { return display_ != nullptr; }

  // Mapped top-level windows of process pid (all processes when pid is 0) that have a title.
  std::vector<XWindowInfo> Windows(qint64 pid = 0);
  // The screen's pixels in rect (root coordinates).
  QImage Grab(const QRect& rect);
  // Asks the window to close as a window manager's close button does.
  void RequestClose(unsigned long window);
  // Gives window the keyboard focus (there is no window manager to do it) and types the key, with
  // Ctrl held when asked, through the XTEST extension.
  void Key(unsigned long window, unsigned long keysym, bool control = false);

 private:
  ::_XDisplay* display_ = nullptr;
};

// A per-test home: HOME, the XDG folders and a short private runtime folder.
class Home {
 public:
  Home();
  QString Config() const { return root_.path() + QStringLiteral("/config"); }
  QString UserData() const { return Config() + QStringLiteral("/Vistra/"); }
  QString CrashFolder() const { return UserData() + QStringLiteral("temp/crash"); }
  QString Pictures() const { return root_.path() + QStringLiteral("/pictures"); }
  QProcessEnvironment Environment(const QString& display) const;
  // Writes config.ini with the given text (made before the viewer starts).
  bool WriteConfig(const QByteArray& text) const;
  // One more environment variable for the viewers started from here on.
  void SetVariable(const QString& name, const QString& value) { extra_.insert(name, value); }

 private:
  QProcessEnvironment extra_;
  QTemporaryDir root_;
  QTemporaryDir runtime_;
};

// A started viewer process, killed when the object goes.
class Viewer {
 public:
  Viewer(const Home& home, const QString& display, const QStringList& arguments);
  ~Viewer();
  qint64 Pid() const { return process_.processId(); }
  bool WaitForExit(std::chrono::milliseconds limit);
  bool IsRunning() const { return process_.state() != QProcess::NotRunning; }
  int ExitCode() const { return process_.exitCode(); }
  QProcess::ExitStatus ExitStatus() const { return process_.exitStatus(); }
  QString Output();

 private:
  QProcess process_;
};

// Polls pred every 20 ms; false when limit passes first.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A picture made for a test: pixels that stand out from the window's chrome and canvas.
bool WritePicture(const QString& path, int width, int height, const QColor& color, const char* format = nullptr);

// The bounding box of pixels within tolerance of color in image.
QRect BoundingBoxOf(const QImage& image, const QColor& color, int tolerance = 24);

// A suite of viewer tests: one X server for the suite, a client and a home for each test, with the
// first start's default-viewer question answered (its window would stand in front of the picture).
class ViewerSuite : public ::testing::Test {
 protected:
  static inline const QByteArray kQuietConfig = "[app]\ndefault_viewer_start_tip=0\n";

  static void SetUpTestSuite() { server_ = new XServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->IsRunning()) << qPrintable(server_->Error());
    client_ = std::make_unique<XClient>(server_->Display());
    ASSERT_TRUE(client_->IsOpen());
    ASSERT_TRUE(home_.WriteConfig(kQuietConfig));
  }

  static inline XServer* server_ = nullptr;
  Home home_;
  std::unique_ptr<XClient> client_;
};

}  // namespace e2e
