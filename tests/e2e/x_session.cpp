/*
 * Runs a private Xvfb server, talks to it over Xlib, and starts the viewer against it inside a
 * throwaway home, for the end-to-end tests. XServer starts Xvfb and reads back the display number
 * that Xvfb picks. XClient opens its own connection to that display to list top-level windows,
 * read screen pixels, and send close requests or keys. Home builds the environment that each
 * Viewer process is started with. Every spawned process is tied to the test program's life through
 * DieWithParent, and the destructors stop whatever is still running. WaitFor, WritePicture and
 * BoundingBoxOf are free helpers for polling, making input pictures and finding a colour in a
 * grab.
 */
#include "x_session.h"

#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <thread>

#include <sys/prctl.h>

namespace e2e {
namespace {

// A test program that dies (a failed assertion in a helper, a crash) takes its server and viewers
// with it instead of leaving them running.
void DieWithParent(QProcess& process) {
  // The modifier runs in the child between fork and exec, so the parent-death signal is set on
  // Xvfb or the viewer itself, and it is killed when its parent goes.
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

}  // namespace

XServer::XServer() {
  // -displayfd picks a free display and writes its number to the given descriptor (stdout here).
  process_.setProgram(QStringLiteral("Xvfb"));
  // -nolisten tcp keeps the server on local sockets only. The screen is 1920 x 1080 at depth 24,
  // which is the pixel layout Grab's shifts expect.
  process_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  // Separate channels keep Xvfb's diagnostics on stderr out of the stdout text that is parsed as
  // the display number, and leave stderr for the error message below.
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  DieWithParent(process_);
  process_.start();
  if (!process_.waitForStarted(10000)) {
    error_ = QStringLiteral("Xvfb did not start (is the xvfb package installed?)");
    return;
  }
  QByteArray out;
  // Reads stdout in waits of up to 200 ms until a whole line has come or 20 s pass. Xvfb ending
  // early stops the loop instead of waiting the whole time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!out.contains('\n') && std::chrono::steady_clock::now() < end) {
    process_.waitForReadyRead(200);
    out += process_.readAllStandardOutput();
    if (process_.state() == QProcess::NotRunning) break;
  }
  bool ok = false;
  // The line is the bare number: for example "99\n" trims to 99 and gives display_ ":99". Empty or
  // non-numeric output leaves ok false.
  const int number = out.trimmed().toInt(&ok);
  if (!ok) {
    error_ = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(process_.readAllStandardError());
    return;
  }
  // display_ is set only here, so IsRunning stays false after either failure above and Error tells
  // why.
  display_ = QStringLiteral(":%1").arg(number);
}

XServer::~XServer() {
  // Sends SIGTERM first and falls back to kill after 5 s. The last wait lets the process be reaped
  // before QProcess is destroyed.
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }
}

namespace {
// Windows come and go while they are looked at; Xlib's default handler would end the test program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

XClient::XClient(const QString& display) {
  // The handler is process-wide and is set before the connection opens. A request on a window that
  // has vanished since XQueryTree then returns quietly instead of ending the program.
  XSetErrorHandler(IgnoreXError);
  // On failure display_ stays null. Every method below checks for that and does nothing, and
  // IsOpen reports it.
  display_ = XOpenDisplay(display.toLocal8Bit().constData());
}

XClient::~XClient() {
  if (display_) XCloseDisplay(display_);
}

namespace {

// Asks for up to 4096 32-bit units of the property as UTF8_STRING. A missing property, another
// type or a format other than 8 gives an empty string, and the buffer Xlib returns is freed in
// every case.
QString Utf8Property(Display* display, Window window, const char* name) {
  const Atom property = XInternAtom(display, name, False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  QString text;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    if (type == utf8 && format == 8) text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
    XFree(data);
  }
  return text;
}

// Reads one CARDINAL from _NET_WM_PID. With format 32, Xlib returns each item as an unsigned long,
// hence the cast. The result is 0 when the window has no such property.
qint64 PidOf(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  qint64 pid = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    if (items == 1 && format == 32) pid = qint64(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

}  // namespace

// Looks only at direct children of the root, which are the clients' top-level windows when no
// window manager reparents them. A window is kept only if it is viewable, matches pid when one is
// given, and has a non-empty _NET_WM_NAME.
std::vector<XWindowInfo> XClient::Windows(qint64 pid) {
  std::vector<XWindowInfo> result;
  if (!display_) return result;
  const Window root = DefaultRootWindow(display_);
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root, &root_return, &parent, &children, &count)) return result;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // Unmapped windows and windows that vanish before the query are skipped, so a closed viewer's
    // window drops out of the list.
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    XWindowInfo info;
    info.id = children[i];
    info.pid = PidOf(display_, children[i]);
    // pid 0 matches every window. A window without _NET_WM_PID has pid 0 and is dropped whenever a
    // real pid is asked for.
    if (pid != 0 && info.pid != pid) continue;
    info.title = Utf8Property(display_, children[i], "_NET_WM_NAME");
    if (info.title.isEmpty()) continue;
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own origin into root coordinates, so rect can be passed straight to
    // Grab.
    XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
    info.rect = QRect(x, y, attributes.width, attributes.height);
    result.push_back(info);
  }
  if (children) XFree(children);
  return result;
}

// Reads the rectangle from the root window, so it gets what is on screen there, including
// overlapping windows. It converts the image pixel by pixel, taking red, green and blue from bits
// 16, 8 and 0. For example, pixel value 0x3366CC gives qRgb(0x33, 0x66, 0xCC).
QImage XClient::Grab(const QRect& rect) {
  // An empty rectangle, or no connection, gives a null QImage, and so does a failed XGetImage
  // below.
  if (!display_ || rect.isEmpty()) return QImage();
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect.x(), rect.y(), unsigned(rect.width()),
                            unsigned(rect.height()), AllPlanes, ZPixmap);
  if (!image) return QImage();
  QImage out(rect.width(), rect.height(), QImage::Format_RGB32);
  for (int y = 0; y < rect.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < rect.width(); ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      row[x] = qRgb(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
    }
  }
  XDestroyImage(image);
  return out;
}

// Sends the WM_PROTOCOLS / WM_DELETE_WINDOW client message that a window manager's close button
// sends, straight to the window's owner with no event mask. The flush sends it now, since nothing
// else here would.
void XClient::RequestClose(unsigned long window) {
  if (!display_) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void XClient::Key(unsigned long window, unsigned long keysym, bool control) {
  if (!display_) return;
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  // The sync makes the server process the raise and focus before the pause, so the client sees the
  // focus change before any key.
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the focus change reaches the client first
  const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L);
  const KeyCode code = XKeysymToKeycode(display_, KeySym(keysym));
  // Events go in the order Ctrl down, key down, key up, Ctrl up, so the client sees the key with
  // Control held.
  if (control) XTestFakeKeyEvent(display_, ctrl, True, 0);
  XTestFakeKeyEvent(display_, code, True, 0);
  XTestFakeKeyEvent(display_, code, False, 0);
  if (control) XTestFakeKeyEvent(display_, ctrl, False, 0);
  // Flushes the faked events to the server before returning, so a following WaitFor sees their
  // effect.
  XSync(display_, False);
}

// Both folders are unique temporary folders that are removed with the object. The runtime folder
// sits directly under /tmp to keep its path short, and is made readable, writable and searchable
// by the owner only.
Home::Home()
    : root_(QDir::tempPath() + QStringLiteral("/vistra-e2e-XXXXXX")), runtime_(QStringLiteral("/tmp/vistra-e2e-rt-XXXXXX")) {
  // Makes the folders that Environment and the accessors point into, so the viewer finds them
  // existing.
  for (const char* sub : {"/config", "/cache", "/data", "/pictures"}) QDir().mkpath(root_.path() + sub);
  QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts from the test program's environment. It points HOME, the XDG folders and DISPLAY at this
// home and the given server, forces the xcb platform and a UTF-8 C locale, and drops variables
// that would send the viewer to Wayland or rescale it.
QProcessEnvironment Home::Environment(const QString& display) const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), root_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
  env.insert(QStringLiteral("XDG_CACHE_HOME"), root_.path() + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), root_.path() + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_SCALE_FACTOR"));
  // A sanitizer build's leak report at exit is not what these tests look at.
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  // extra_ is inserted last, so a SetVariable call can override any of the values set above.
  env.insert(extra_);
  return env;
}

bool Home::WriteConfig(const QByteArray& text) const {
  // UserData is a subfolder that the constructor does not create, hence mkpath. Truncate replaces
  // any earlier config, and success needs every byte written.
  QDir().mkpath(UserData());
  QFile file(UserData() + QStringLiteral("config.ini"));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

Viewer::Viewer(const Home& home, const QString& display, const QStringList& arguments) {
  process_.setProcessEnvironment(home.Environment(display));
  process_.setProgram(test_env::BinDir() + QStringLiteral("/vistra"));
  process_.setArguments(arguments);
  // Merged channels make Output return stdout and stderr as one text.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  DieWithParent(process_);
  process_.start();
  process_.waitForStarted(10000);
}

Viewer::~Viewer() {
  if (process_.state() != QProcess::NotRunning) {
    // Kills at once with no grace period; a test that wants an orderly exit asks for it and calls
    // WaitForExit first.
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool Viewer::WaitForExit(std::chrono::milliseconds limit) {
  // A viewer that has already ended counts as exited without waiting.
  if (process_.state() == QProcess::NotRunning) return true;
  return process_.waitForFinished(int(limit.count()));
}

QString Viewer::Output() {
  // Without an event loop the pipe is read only when waited on.
  while (process_.state() == QProcess::Running && process_.waitForReadyRead(100)) {
  }
  // readAll then returns everything buffered so far, which is all of it once the process has
  // ended.
  return QString::fromLocal8Bit(process_.readAll());
}

// pred is checked before the clock, so a condition that already holds returns true at once, even
// with a zero limit. Otherwise the loop polls every 20 ms and gives false once limit has passed.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The folder is created first. A null format lets QImageWriter choose the format from the suffix,
// and quality 95 applies only to lossy formats.
bool WritePicture(const QString& path, int width, int height, const QColor& color, const char* format) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(color);
  QImageWriter writer(path, format ? QByteArray(format) : QByteArray());
  writer.setQuality(95);
  return writer.write(picture);
}

QRect BoundingBoxOf(const QImage& image, const QColor& color, int tolerance) {
  // left and top start past the far edges and right and bottom at -1, so the first match sets all
  // four.
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    // Each row is read as 32-bit pixels, which is the layout of the Format_RGB32 images that Grab
    // returns.
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = row[x];
      // Each channel is compared separately. For example, with colour (200, 0, 0) and tolerance
      // 24, (180, 10, 5) matches but (170, 0, 0) does not.
      if (std::abs(qRed(p) - color.red()) <= tolerance && std::abs(qGreen(p) - color.green()) <= tolerance &&
          std::abs(qBlue(p) - color.blue()) <= tolerance) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return QRect();
  // The two-point QRect is inclusive, so matches at x 10 to 19 give a width of 10. No match at all
  // gives a null rectangle above.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace e2e
