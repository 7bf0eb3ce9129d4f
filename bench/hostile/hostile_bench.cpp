// Each hostile file of the hardening work, made here, shown as the viewer shows it (opened, then
// its fit frame for a 1920 x 1080 view; for a multi-frame file also every frame decoded, as the
// animation pre-render does) in a child process of its own: wall time, the picture budget's peak
// and the child's peak resident memory (ru_maxrss). A 24 MP photo fitted and a small picture are
// the baselines of the same run. Run: bench_hostile [--repeat N]
#include "../../tests/imaging/hostile_files.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap_source.h"
#include "imaging/memory_budget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ChildResult {
  bool ran = false;
  std::string outcome;  // "shown" or "refused"
  double display_ms = 0;
  double frames_ms = 0;  // every frame of a multi-frame file; 0 for a still
  unsigned frames = 0;
  double budget_peak_mb = 0;
  double rss_peak_mb = 0;
};

// In the child: open and show path fitted, then decode each frame of a multi-frame file.
int RunChild(const char* path) {
  const auto budget = std::make_shared<imaging::CMemoryBudget>();
  imaging::CBudgetScope scope(budget);
  QElapsedTimer timer;
  timer.start();
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(QString::fromLocal8Bit(path));
  bool shown = false;
  if (loader && loader->GetSize().cx > 0) {
    const SIZE size = loader->GetSize();
    const double ratio = std::min({1.0, 1920.0 / size.cx, 1080.0 / size.cy});
    QImage bitmap;
    shown = loader->RenderToDeviceBitmap(UINT(std::max(1L, std::lround(size.cx * ratio))),
                                         UINT(std::max(1L, std::lround(size.cy * ratio))), bitmap,
                                         CWICImageLoader::RenderOptions());
  }
  const double display_ms = timer.nsecsElapsed() / 1e6;
  UINT count = 0;
  double frames_ms = 0;
  if (loader && loader->GetDecoder() && SUCCEEDED(loader->GetDecoder()->GetFrameCount(&count)) && count > 1) {
    timer.restart();
    for (UINT i = 0; i < count; ++i) {
      imaging::BitmapFrameDecodePtr frame;
      QImage image;
      if (FAILED(loader->GetDecoder()->GetFrame(i, &frame)) || FAILED(imaging::RenderSource(frame.get(), &image)))
        break;
    }
    frames_ms = timer.nsecsElapsed() / 1e6;
  }
  std::printf("%s %.1f %.1f %u %.1f\n", shown ? "shown" : "refused", display_ms, frames_ms, count,
              budget->Peak() / 1048576.0);
  return 0;
}

ChildResult Spawn(const char* self, const QString& path) {
  ChildResult result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  const QByteArray file = path.toLocal8Bit();
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--child"), const_cast<char*>(file.constData()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n = 0;
  while (spawned == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
  close(pipe_fds[0]);
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.rss_peak_mb = usage.ru_maxrss / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.ran = true;
    result.outcome = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "failed";
    return result;
  }
  char outcome[32] = {};
  if (std::sscanf(out.c_str(), "%31s %lf %lf %u %lf", outcome, &result.display_ms, &result.frames_ms, &result.frames,
                  &result.budget_peak_mb) == 5) {
    result.ran = true;
    result.outcome = outcome;
  }
  return result;
}

struct Case {
  const char* name;
  QString file;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2]);
  int repeat = 3;
  if (argc == 3 && std::strcmp(argv[1], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[2]));
  const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toLocal8Bit();

  QTemporaryDir folder;
  if (!folder.isValid()) return 1;
  auto put = [&](const char* name, const QByteArray& bytes) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (bytes.isEmpty() || !hostile_files::WriteFile(path, bytes)) std::fprintf(stderr, "could not make %s\n", name);
    return path;
  };
  std::fprintf(stderr, "making the files...\n");
  std::vector<Case> cases = {
      {"baseline: 640 x 480 PNG", put("small.png", hostile_files::QuadrantPng(640, 480))},
      {"baseline: 24 MP JPEG fitted", put("photo-24mp.jpg", hostile_files::PhotoJpeg(6000, 4000))},
      {"96 MP JPEG fitted", put("quadrants-96mp.jpg", hostile_files::QuadrantJpeg(12000, 8000))},
      {"20000 x 20000 PNG fitted", put("quadrants-400mp.png", hostile_files::QuadrantPng(20000, 20000))},
      {"GIF, 32768^2 screen, one 1x1 frame", put("screen.gif", hostile_files::HugeScreenGif())},
      {"PNG of zeros, 32768^2", put("zeros.png", hostile_files::ZeroPng(32768, 32768))},
      {"BMP RLE8 32768^2, end code only", put("rle8.bmp", hostile_files::Rle8Bmp())},
      {"BMP 1-bit 32768^2, no pixels", put("one-bit.bmp", hostile_files::OneBitBmp())},
      {"progressive JPEG claiming 32768^2", put("progressive.jpg", hostile_files::ProgressiveJpegClaiming(32768, 32768))},
      {"progressive JPEG, 2000 scans", put("scans.jpg", hostile_files::ProgressiveJpegWithScans(2000))},
      {"animated WebP, 16383^2 canvas", put("canvas.webp", hostile_files::AnimatedWebp(16383, 16383, 2))},
      {"GIF, 20 frames outside the canvas", put("outside.gif", hostile_files::FramesOutsideGif(20))},
      {"GIF, 60 frames of 1000 x 1000", put("sixty.gif", hostile_files::AnimationGif(60))},
  };
  const QString tiff = folder.filePath(QStringLiteral("trailing-ifd.tif"));
  if (hostile_files::LargeTiffWithTrailingDirectory(tiff)) cases.push_back({"TIFF 69 MB, directory at the end", tiff});

  std::printf("%-38s %10s %-8s %12s %12s %7s %11s %10s\n", "file", "bytes", "result", "display ms", "frames ms",
              "frames", "budget MB", "peak RSS MB");
  for (const Case& c : cases) {
    std::vector<ChildResult> runs;
    for (int i = 0; i < repeat; ++i) runs.push_back(Spawn(self.constData(), c.file));
    std::sort(runs.begin(), runs.end(), [](const ChildResult& a, const ChildResult& b) { return a.display_ms < b.display_ms; });
    const ChildResult& median = runs[runs.size() / 2];
    double rss = 0;
    for (const ChildResult& r : runs) rss = std::max(rss, r.rss_peak_mb);
    std::printf("%-38s %10lld %-8s %12.1f %12.1f %7u %11.1f %10.1f\n", c.name, (long long)QFileInfo(c.file).size(),
                median.ran ? median.outcome.c_str() : "no run", median.display_ms, median.frames_ms, median.frames,
                median.budget_peak_mb, rss);
    std::fflush(stdout);
  }
  return 0;
}
