// Start of the viewer with a 24 MP JPEG to the first frame of the picture on the X server, and the
// same through a hand-over to a running viewer, each beside the fit frame of that picture made
// alone (open + decode at the fit size, in this process) and the start of a minimal Qt program that
// paints one window, all in one run under a private Xvfb. Every viewer start gets a fresh thumbnail
// cache, and every handed-over file is new to the running viewer, so nothing is served warm.
// Budgets: first picture <= 1.3 x the fit frame alone; hand-over <= the fit frame + 10 ms.
#include "../imaging/bench_pictures.h"
#include "../imaging/ratio_reporter.h"
#include "app/prepared_open.h"
#include "image/wic_image_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000, kHeight = 4000;
// The centre of every picture is a block of one colour, so that its arrival on the screen shows in
// one pixel; the rest is photo-like (gradients, soft shapes, grain), so the decoder does real work.
const QColor kCentreA(20, 200, 40);
const QColor kCentreB(200, 30, 160);

int g_x_error(Display*, XErrorEvent*) { return 0; }

struct Session {
  QProcess xvfb;
  Display* display = nullptr;
  QString display_name;
  QTemporaryDir home{QDir::tempPath() + QStringLiteral("/vistra-bench-XXXXXX")};
  QTemporaryDir runtime{QStringLiteral("/tmp/vistra-bench-rt-XXXXXX")};
  QString photo_a, photo_b;
  int handed_over = 0;
  QSize fit;  // the picture's size on the screen, measured by the first start
};
Session* g_session = nullptr;

QString WritePhoto(const QString& path, const QColor& centre) {
  QImage picture = bench_pictures::GradientsAndShapes(kWidth, kHeight);
  QPainter painter(&picture);
  painter.fillRect(kWidth / 2 - 600, kHeight / 2 - 400, 1200, 800, centre);
  painter.end();
  QImageWriter writer(path, "jpeg");
  writer.setQuality(90);
  if (!writer.write(picture)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return path;
}

bool StartX(Session& s) {
  s.xvfb.setProgram(QStringLiteral("Xvfb"));
  s.xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  s.xvfb.start();
  if (!s.xvfb.waitForStarted(10000)) return false;
  QByteArray out;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!out.contains('\n') && Clock::now() < end && s.xvfb.state() == QProcess::Running) {
    s.xvfb.waitForReadyRead(200);
    out += s.xvfb.readAllStandardOutput();
  }
  bool ok = false;
  const int number = out.trimmed().toInt(&ok);
  if (!ok) return false;
  s.display_name = QStringLiteral(":%1").arg(number);
  XSetErrorHandler(g_x_error);
  s.display = XOpenDisplay(s.display_name.toLocal8Bit().constData());
  return s.display != nullptr;
}

QProcessEnvironment Environment(const Session& s, const QString& cache) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString home = s.home.path();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), s.runtime.path());
  env.insert(QStringLiteral("DISPLAY"), s.display_name);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  return env;
}

// The largest mapped top-level window of pid, or 0.
Window WindowOf(Display* display, qint64 pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  long long found_area = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      if (items == 1 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            (long long)attributes.width * attributes.height > found_area) {
          found = children[i];
          found_area = (long long)attributes.width * attributes.height;
        }
      }
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

bool Near(unsigned long pixel, const QColor& color) {
  const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
  return std::abs(r - color.red()) < 24 && std::abs(g - color.green()) < 24 && std::abs(b - color.blue()) < 24;
}

// Polls until the window of pid shows color at the centre of its view; the time of that moment.
bool WaitForCentre(Session& s, qint64 pid, const QColor& color, Clock::time_point* at,
                   std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = Clock::now() + limit;
  Window window = 0;
  while (Clock::now() < end) {
    if (!window) window = WindowOf(s.display, pid);
    if (window) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(s.display, window, &attributes)) {
        // A 5-pixel column around the middle: the view's centre lies a few pixels off the window's.
        XImage* image = XGetImage(s.display, window, attributes.width / 2, attributes.height / 2 - 20, 1, 40,
                                  AllPlanes, ZPixmap);
        if (image) {
          const bool hit = Near(XGetPixel(image, 0, 20), color);
          XDestroyImage(image);
          if (hit) {
            *at = Clock::now();
            return true;
          }
        }
      }
    }
    // Every look costs the X server a little: not so often that the viewer is slowed by it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

QString FreshCache(Session& s) {
  static int serial = 0;
  const QString cache = s.home.path() + QStringLiteral("/cache-%1").arg(++serial);
  QDir().mkpath(cache);
  return cache;
}

void Stop(QProcess& process) {
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  process.waitForFinished(2000);
}

QString ViewerPath() { return QStringLiteral(VISTRA_BIN_DIR) + QStringLiteral("/vistra"); }

void BM_MinimalQtFirstPaint(benchmark::State& state) {
  Session& s = *g_session;
  for (auto _ : state) {
    QProcess process;
    process.setProcessEnvironment(Environment(s, FreshCache(s)));
    const auto start = Clock::now();
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_first_paint_window"), {});
    Clock::time_point painted;
    const bool ok = WaitForCentre(s, process.processId(), kCentreA, &painted);
    Stop(process);
    if (!ok) {
      state.SkipWithError("the minimal window never painted");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
  }
}
BENCHMARK(BM_MinimalQtFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_FitFrameAlone(benchmark::State& state) {
  Session& s = *g_session;
  if (s.fit.isEmpty()) {
    state.SkipWithError("the viewer's fit size is unknown");
    return;
  }
  CWICImageLoader::RenderOptions options;
  for (auto _ : state) {
    const auto start = Clock::now();
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(s.photo_a);
    QImage bitmap;
    if (!loader || !loader->RenderToDeviceBitmap(UINT(s.fit.width()), UINT(s.fit.height()), bitmap, options)) {
      state.SkipWithError("the loader could not render the photo");
      break;
    }
    benchmark::DoNotOptimize(bitmap.constBits());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_FitFrameAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// What the viewer does on its worker for the same picture: the loader and the picture reduced to
// the view, as the system cache's memory takes it.
void BM_PreparedOpenAlone(benchmark::State& state) {
  Session& s = *g_session;
  if (s.fit.isEmpty()) {
    state.SkipWithError("the viewer's fit size is unknown");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    CPreparedOpen prepared;
    prepared.Start(s.photo_a, s.fit);
    const WICImageLoaderPtr loader = prepared.Take(s.photo_a, nullptr);
    if (!loader) {
      state.SkipWithError("nothing was prepared");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_PreparedOpenAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_ViewerStartToPicture(benchmark::State& state) {
  Session& s = *g_session;
  for (auto _ : state) {
    QProcess process;
    process.setProcessEnvironment(Environment(s, FreshCache(s)));
    // With VISTRA_TRACE_STARTUP=1 the viewer's start-up trace shows beside the figures.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = Clock::now();
    process.start(ViewerPath(), {s.photo_a});
    Clock::time_point painted;
    const bool ok = WaitForCentre(s, process.processId(), kCentreA, &painted);
    Stop(process);
    if (!ok) {
      state.SkipWithError("the viewer never showed the picture");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
  }
}
BENCHMARK(BM_ViewerStartToPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_HandOverToPicture(benchmark::State& state) {
  Session& s = *g_session;
  // The running viewer, in single-window mode, first showing the other picture.
  QProcess running;
  running.setProcessEnvironment(Environment(s, FreshCache(s)));
  running.start(ViewerPath(), {s.photo_b});
  Clock::time_point ignored;
  if (!WaitForCentre(s, running.processId(), kCentreB, &ignored)) {
    state.SkipWithError("the running viewer never showed its picture");
    Stop(running);
    return;
  }
  const QColor colors[2] = {kCentreA, kCentreB};
  const QString sources[2] = {s.photo_a, s.photo_b};
  int next = 0;
  for (auto _ : state) {
    // A file the running viewer has never seen, so nothing of it is kept in memory, alone in its
    // folder, so that no neighbours are prepared meanwhile.
    const QString folder = s.home.path() + QStringLiteral("/pictures/handed-%1").arg(++s.handed_over);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/photo.jpg");
    QFile::copy(sources[next], path);
    QProcess second;
    second.setProcessEnvironment(Environment(s, FreshCache(s)));
    const auto start = Clock::now();
    second.start(ViewerPath(), {path});
    Clock::time_point painted;
    const bool ok = WaitForCentre(s, running.processId(), colors[next], &painted);
    second.waitForFinished(10000);
    if (!ok) {
      state.SkipWithError("the running viewer never showed the handed-over picture");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
    next = 1 - next;
  }
  Stop(running);
}
BENCHMARK(BM_HandOverToPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// One start before the measured ones: the files are in the page cache, and the picture's size on
// the screen is the fit size the fit frame alone is made at.
bool MeasureFitSize(Session& s) {
  QProcess process;
  process.setProcessEnvironment(Environment(s, FreshCache(s)));
  process.start(ViewerPath(), {s.photo_a});
  Clock::time_point painted;
  bool ok = WaitForCentre(s, process.processId(), kCentreA, &painted);
  if (ok) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Window window = WindowOf(s.display, process.processId());
    XWindowAttributes attributes{};
    XGetWindowAttributes(s.display, window, &attributes);
    XImage* image = XGetImage(s.display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    ok = image != nullptr;
    if (image) {
      // The centre block is a fifth of the picture's width and height.
      int left = attributes.width, right = -1, top = attributes.height, bottom = -1;
      for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
          if (Near(XGetPixel(image, x, y), kCentreA)) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
        }
      }
      XDestroyImage(image);
      if (right > left) s.fit = QSize((right - left + 1) * kWidth / 1200, (bottom - top + 1) * kHeight / 800);
    }
  }
  Stop(process);
  return ok && !s.fit.isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Session session;
  g_session = &session;
  for (const char* sub : {"/config", "/data", "/pictures"}) QDir().mkpath(session.home.path() + sub);
  QFile::setPermissions(session.runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Single-window mode, so that the second start of the hand-over benchmark hands its file over.
  QDir().mkpath(session.home.path() + QStringLiteral("/config/Vistra"));
  QFile config(session.home.path() + QStringLiteral("/config/Vistra/config.ini"));
  // No question whether to become the default viewer: its window would stand in front of the picture.
  if (config.open(QIODevice::WriteOnly)) config.write("[app]\nonly_one_instance=1\ndefault_viewer_start_tip=0\n");
  config.close();
  if (!StartX(session)) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  // Each alone in its folder: the neighbours a viewer prepares in the background are not measured.
  for (const char* sub : {"/pictures/a", "/pictures/b"}) QDir().mkpath(session.home.path() + sub);
  session.photo_a = WritePhoto(session.home.path() + QStringLiteral("/pictures/a/photo.jpg"), kCentreA);
  session.photo_b = WritePhoto(session.home.path() + QStringLiteral("/pictures/b/photo.jpg"), kCentreB);
  if (!MeasureFitSize(session)) std::fprintf(stderr, "the viewer did not show the picture\n");
  std::printf("fit size on the screen: %d x %d\n", session.fit.width(), session.fit.height());

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double minimal = reporter.Seconds("BM_MinimalQtFirstPaint");
  const double fit = reporter.Seconds("BM_FitFrameAlone");
  const double start = reporter.Seconds("BM_ViewerStartToPicture");
  const double hand_over = reporter.Seconds("BM_HandOverToPicture");
  if (fit > 0 && start > 0)
    std::printf("start to picture %.1f ms = %.2f x the fit frame alone (%.1f ms; budget <= 1.3 x); minimal Qt "
                "window %.1f ms\n",
                start * 1e3, start / fit, fit * 1e3, minimal * 1e3);
  if (fit > 0 && hand_over > 0)
    std::printf("hand-over to picture %.1f ms = the fit frame + %.1f ms (budget + 10 ms)\n", hand_over * 1e3,
                (hand_over - fit) * 1e3);
  benchmark::Shutdown();
  if (session.display) XCloseDisplay(session.display);
  session.xvfb.terminate();
  session.xvfb.waitForFinished(5000);
  return 0;
}
