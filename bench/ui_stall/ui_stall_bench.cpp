// The longest stretch the user-interface thread is kept busy by each everyday action: opening a
// 24 MP JPEG and PNG with a cold and a warm thumbnail cache, stepping to the next picture of a
// folder, rotating with automatic save, setting the wallpaper and closing. A 1 ms timer on the UI
// thread stands for the frames the event loop must keep painting: the largest gap between two of
// its ticks while the action runs to its end is the stall. The synchronous call is timed too.
// The stall is given by the wall clock and by the UI thread's own processor time ("busy"), which
// a loaded machine does not inflate, though it misses waits and work handed to other threads (a
// blocking call counts in "sync"). The budget beside each figure is one 16 ms frame: an action is
// marked STALL when its synchronous call or its largest busy stretch exceeds it.
//
// The real holder, view, system cache and pool run offscreen, over a throw-away home.
#include "../view_render/bench_env.h"
#include "app/app_config.h"
#include "basic_lib/shell.h"
#include "basic_lib/thumbnail_cache.h"
#include "image/current_image.h"
#include "image/image_encoder.h"
#include "image/wic_image_loader.h"
#include "view_render/async_task_queue.h"
#include "view_render/pre_render.h"
#include "view_render/system_cache.h"
#include "view_render/view_render.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;
constexpr int kRepeats = 3;

class NullHost : public IViewRenderHost {
 public:
  void InvalidateView() override {}
  void ReportZoomRatio(float) override {}
  void CancelBackgroundWork() override {}
};

// This thread's processor time: a gap the thread spent runnable but not running (other programs
// on a loaded machine) counts in the wall-clock gap, not here.
qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The largest gap between ticks of a 1 ms timer on this thread, by the wall clock and by this
// thread's own processor time.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Begin() {
    clock_.start();
    last_ = 0;
    max_gap_ = 0;
    max_busy_ = 0;
    last_cpu_ = ThreadCpuNs();
    timer_.start();
  }
  void Tick() {
    const qint64 now = clock_.nsecsElapsed();
    max_gap_ = std::max(max_gap_, now - last_);
    last_ = now;
    const qint64 cpu = ThreadCpuNs();
    max_busy_ = std::max(max_busy_, cpu - last_cpu_);
    last_cpu_ = cpu;
  }
  double BusyMs() const { return double(max_busy_) / 1e6; }
  double End() {
    Tick();
    timer_.stop();
    return double(max_gap_) / 1e6;
  }
  double ElapsedMs() const { return double(clock_.nsecsElapsed()) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 max_gap_ = 0;
  qint64 max_busy_ = 0;
  qint64 last_cpu_ = 0;
};

struct Sample {
  double sync_ms = 0;
  // The holder's call and the view's layout inside the synchronous part.
  double holder_ms = 0;
  double view_ms = 0;
  double stall_ms = 0;
  double busy_ms = 0;
  double done_ms = 0;
  bool finished = false;
};

StallMeter* g_meter = nullptr;
double g_holder_ms = 0;
double g_view_ms = 0;

// Times one part of an action.
template <typename F>
void Timed(double* ms, F&& part) {
  QElapsedTimer clock;
  clock.start();
  part();
  *ms = double(clock.nsecsElapsed()) / 1e6;
}

void Pump(const std::function<bool()>& done, int cap_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < cap_ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void PumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// action runs on this thread; the stall covers it and everything until done() (plus a short
// settle for late completions).
Sample Measure(const std::function<void()>& action, const std::function<bool()>& done, int cap_ms = 20000,
               int settle_ms = 150) {
  Sample sample;
  g_holder_ms = g_view_ms = 0;
  g_meter->Begin();
  QElapsedTimer sync;
  sync.start();
  action();
  sample.sync_ms = double(sync.nsecsElapsed()) / 1e6;
  sample.holder_ms = g_holder_ms;
  sample.view_ms = g_view_ms;
  Pump(done, cap_ms);
  sample.finished = done();
  sample.done_ms = g_meter->ElapsedMs();
  PumpFor(settle_ms);
  sample.stall_ms = g_meter->End();
  sample.busy_ms = g_meter->BusyMs();
  return sample;
}

struct Row {
  const char* action;
  std::vector<Sample> samples;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Print(const Row& row) {
  std::vector<double> sync, holder, view, stall, busy, done;
  bool finished = true;
  for (const Sample& s : row.samples) {
    sync.push_back(s.sync_ms);
    holder.push_back(s.holder_ms);
    view.push_back(s.view_ms);
    stall.push_back(s.stall_ms);
    busy.push_back(s.busy_ms);
    done.push_back(s.done_ms);
    finished = finished && s.finished;
  }
  const double max_busy = busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end());
  std::printf("%-46s %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %8.1f  %s\n", row.action, Median(sync), Median(holder),
              Median(view), Median(stall), Median(busy), max_busy, Median(done),
              finished ? (std::max(max_busy, Median(sync)) <= 16.0 ? "ok" : "STALL") : "unfinished");
  std::fflush(stdout);
}

// 6000 x 4000 with detail everywhere, so that no codec can take shortcuts.
QImage Photo() {
  QImage image(6000, 4000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255);
  }
  return image;
}

QString g_folder;
QString g_jpeg;
QString g_png;
// The same photo stored turned, with an orientation tag that a rotation can rewrite in place.
QString g_jpeg_tagged;
int g_copies = 0;

// A copy under a new name has no thumbnail yet.
QString FreshCopy(const QString& source, const QString& folder = g_folder) {
  const QString path = folder + QStringLiteral("/copy%1.%2").arg(++g_copies).arg(QFileInfo(source).suffix());
  QFile::copy(source, path);
  return path;
}

CCurrentImage& Holder() { return CCurrentImage::Instance(); }

bool QueuesIdle() {
  CAsyncTaskQueue& queue = Holder().GetTaskQueue();
  CSystemCache& cache = CSystemCache::Instance();
  return queue.GetRunningCount() == 0 && queue.GetPendingCount() == 0 && cache.GetRunningCount() == 0 &&
         (cache.GetPendingCount() == 0 || !cache.IsStarted());
}

struct View {
  NullHost host;
  std::unique_ptr<CViewRender> render;
  void Show() { render = std::make_unique<CViewRender>(&host, Holder().GetLoader(), kViewWidth, kViewHeight, nullptr); }
  bool Final() const {
    return render && render->GetPreRender() && !render->GetPreRender()->GetFitBitmap(true).isNull();
  }
};

void Settle() {
  Pump(QueuesIdle, 30000);
  PumpFor(50);
}

Sample OpenOnce(View& view, const QString& path) {
  view.render.reset();
  Holder().Close();
  Settle();
  const Sample sample = Measure(
      [&] {
        Timed(&g_holder_ms, [&] { Holder().Open(path); });
        Timed(&g_view_ms, [&] { view.Show(); });
      },
      [&] { return view.Final() && QueuesIdle(); });
  return sample;
}

Row OpenCold(const char* name, const QString& source) {
  Row row{name, {}};
  View view;
  for (int i = 0; i < kRepeats; ++i) row.samples.push_back(OpenOnce(view, FreshCopy(source)));
  view.render.reset();
  Holder().Close();
  return row;
}

Row OpenWarm(const char* name, const QString& source) {
  Row row{name, {}};
  View view;
  for (int i = 0; i < kRepeats; ++i) {
    // Warm from an earlier session: the thumbnail is on disk, not in this process's memory.
    const QString path = FreshCopy(source);
    CWICImageLoader::RequestThumbnail(path, CThumbnailCache::kLargestSize, 2);
    row.samples.push_back(OpenOnce(view, path));
  }
  view.render.reset();
  Holder().Close();
  return row;
}

// As the folder list drives it: open, prefetch the neighbours, then the next-image command.
Row Step() {
  Row row{"step to the next picture (24 MP JPEG, warmed)", {}};
  View view;
  for (int i = 0; i < kRepeats; ++i) {
    const QString folder = g_folder + QStringLiteral("/step%1").arg(i);
    QDir().mkpath(folder);
    std::deque<QString> names;
    for (int n = 0; n < 3; ++n) names.push_back(QFileInfo(FreshCopy(g_jpeg, folder)).fileName());
    std::sort(names.begin(), names.end());
    view.render.reset();
    Holder().Close();
    Settle();
    Holder().Open(folder + '/' + names[0]);
    view.Show();
    CSystemCache::Instance().Prefetch(folder, 0, names);
    Pump([&] { return view.Final(); }, 20000);
    Settle();
    row.samples.push_back(Measure(
        [&] {
          CSystemCache::Instance().SetDirection(CSystemCache::kForward);
          Timed(&g_holder_ms, [&] { Holder().Open(folder + '/' + names[1]); });
          Timed(&g_view_ms, [&] { view.Show(); });
          CSystemCache::Instance().Prefetch(folder, 1, names);
        },
        [&] { return view.Final() && QueuesIdle(); }));
  }
  view.render.reset();
  Holder().Close();
  return row;
}

qint64 Stamp(const QString& path) {
  const QFileInfo info(path);
  return info.lastModified().toMSecsSinceEpoch() * 1000003 + info.size();
}

// The view hands its fit frame over, the holder turns it (and saves), the view is laid out again.
Row Rotate(const char* name, const QString& source) {
  Row row{name, {}};
  View view;
  CAppConfig::Instance().rotate_auto_save = 1;
  for (int i = 0; i < kRepeats; ++i) {
    const QString path = FreshCopy(source);
    CWICImageLoader::RequestThumbnail(path, CThumbnailCache::kLargestSize, 2);
    view.render.reset();
    Holder().Close();
    Settle();
    Holder().Open(path);
    view.Show();
    Pump([&] { return view.Final() && QueuesIdle(); }, 20000);
    PumpFor(1100);  // so that a rewrite shows in the file's modification time
    const qint64 before = Stamp(path);
    row.samples.push_back(Measure(
        [&] {
          Timed(&g_holder_ms, [&] {
            Holder().CapturePreview(view.render->GetPreRender()->GetFitBitmap(true));
            Holder().Rotate(true);
          });
          Timed(&g_view_ms, [&] { view.Show(); });
        },
        [&] { return Stamp(path) != before && view.Final() && QueuesIdle(); }, 30000, 300));
  }
  CAppConfig::Instance().rotate_auto_save = 0;
  view.render.reset();
  Holder().Close();
  return row;
}

Row Close(const char* name, bool busy) {
  Row row{name, {}};
  View view;
  for (int i = 0; i < kRepeats; ++i) {
    view.render.reset();
    Holder().Close();
    Settle();
    Holder().Open(FreshCopy(g_png));
    view.Show();
    if (!busy) Settle();
    row.samples.push_back(Measure(
        [&] {
          Timed(&g_view_ms, [&] { view.render.reset(); });
          Timed(&g_holder_ms, [&] { Holder().Close(); });
        },
        [] { return true; }, 0, 400));
  }
  Settle();
  return row;
}

// A stand-in desktop tool that takes its time, as a busy session bus or a slow helper may.
Row Wallpaper() {
  Row row{"set as wallpaper (24 MP JPEG, tool takes 0.5 s)", {}};
  const QString tools = g_folder + QStringLiteral("/tools/");
  QDir().mkpath(tools);
  const QString record = tools + QStringLiteral("calls.txt");
  const QString script = tools + QStringLiteral("gsettings");
  QFile file(script);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(QStringLiteral("#!/bin/sh\n/bin/sleep 0.5\necho \"$*\" >> '%1'\n").arg(record).toUtf8());
    file.close();
  }
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray saved_path = qgetenv("PATH");
  qputenv("PATH", tools.toLocal8Bit());
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  shell::SetWallpaperPortalEnabled(false);

  View view;
  for (int i = 0; i < kRepeats; ++i) {
    view.render.reset();
    Holder().Close();
    Settle();
    Holder().Open(FreshCopy(g_jpeg));
    view.Show();
    Pump([&] { return view.Final() && QueuesIdle(); }, 20000);
    QFile::remove(record);
    row.samples.push_back(Measure([&] { Timed(&g_holder_ms, [&] { Holder().SetAsWallpaper(); }); },
                                  [&] {
                                    QFile calls(record);
                                    return calls.open(QIODevice::ReadOnly) && calls.readAll().count('\n') >= 3;
                                  }));
  }
  qputenv("PATH", saved_path);
  view.render.reset();
  Holder().Close();
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  bench_env::UseOffscreenPlatform();
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  bench_env::UseHome(home.path());
  QGuiApplication app(argc, argv);
  StallMeter meter;
  g_meter = &meter;

  g_folder = home.path() + QStringLiteral("/pictures");
  QDir().mkpath(g_folder);
  g_jpeg = g_folder + QStringLiteral("/photo.jpg");
  g_png = g_folder + QStringLiteral("/photo.png");
  {
    const QImage photo = Photo();
    if (!photo.save(g_jpeg, "jpg", 90) || !photo.save(g_png, "png")) {
      std::fprintf(stderr, "could not make the pictures\n");
      return 1;
    }
  }
  g_jpeg_tagged = g_folder + QStringLiteral("/tagged.jpg");
  {
    CWICImageLoader turned(g_jpeg);
    turned.RotateOrientation(true);
    if (!image_encoder::Save(turned, g_jpeg_tagged, 90)) {
      std::fprintf(stderr, "could not make the tagged picture\n");
      return 1;
    }
  }
  CAppConfig::Instance().preload_enable = 1;
  CAppConfig::Instance().rotate_auto_save = 0;

  // Which actions to run: all, or those whose name contains the first argument.
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  std::printf("UI-thread stall per action, %d runs each; budget: one 16 ms frame\n", kRepeats);
  std::printf("%-46s %7s %7s %7s %7s %7s %7s %8s\n", "action", "sync", "holder", "view", "stall", "busy", "worst",
              "done");
  std::printf("%-46s %7s %7s %7s %7s %7s %7s %8s\n", "(ms; median of the runs, worst = largest busy)", "", "", "",
              "wall", "cpu", "cpu", "");
  const std::vector<std::pair<const char*, std::function<Row()>>> actions = {
      {"open", [] { return OpenCold("open 24 MP JPEG, cold thumbnail cache", g_jpeg); }},
      {"open", [] { return OpenWarm("open 24 MP JPEG, warm thumbnail cache", g_jpeg); }},
      {"open", [] { return OpenCold("open 24 MP PNG, cold thumbnail cache", g_png); }},
      {"open", [] { return OpenWarm("open 24 MP PNG, warm thumbnail cache", g_png); }},
      {"step", [] { return Step(); }},
      {"rotate", [] { return Rotate("rotate + automatic save, 24 MP JPEG, tagged", g_jpeg_tagged); }},
      {"rotate", [] { return Rotate("rotate + automatic save, 24 MP JPEG, no tag", g_jpeg); }},
      {"rotate", [] { return Rotate("rotate + automatic save, 24 MP PNG", g_png); }},
      {"close", [] { return Close("close while the fit frame is being made", true); }},
      {"close", [] { return Close("close, idle", false); }},
      {"wallpaper", [] { return Wallpaper(); }},
  };
  for (const auto& [key, run] : actions) {
    if (!only.isEmpty() && !QString::fromLatin1(key).contains(only)) continue;
    Print(run());
  }
  Holder().Close();
  return 0;
}
