// Listing and sorting a large folder the way the folder list does it, beside a plain version-sorted
// listing (what "ls -v" does) of the same folder, and the logical compare on its own.
#include "basic_lib/strings.h"
#include "browse/folder_scan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>

namespace {

constexpr int kFiles = 100000;

// Names as cameras, phones and screenshots make them, in one tmpfs folder made once per run.
class LargeFolder {
 public:
  static LargeFolder& Get() {
    static LargeFolder folder;
    return folder;
  }
  QString path() const { return m_dir->path(); }
  const std::vector<QString>& names() const { return m_names; }

 private:
  LargeFolder() {
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vistra-bench-browse-XXXXXX"));
    std::mt19937 rng(11);
    const char* stems[] = {"IMG_", "DSC", "Screenshot 2024-05-", "photo (", "scan", "Img"};
    const char* exts[] = {".jpg", ".JPG", ".png", ".webp", ".txt"};
    for (int i = 0; i < kFiles; ++i) {
      const QString name = QString::fromLatin1(stems[rng() % 6]) + QString::number(i) + QString::fromLatin1(exts[rng() % 5]);
      QFile f(m_dir->path() + QLatin1Char('/') + name);
      if (f.open(QIODevice::WriteOnly)) m_names.push_back(name);
    }
  }
  std::unique_ptr<QTemporaryDir> m_dir;
  std::vector<QString> m_names;
};

void BM_ListAndSortLogical(benchmark::State& state) {
  const QString folder = LargeFolder::Get().path();
  size_t listed = 0;
  for (auto _ : state) {
    FolderScanResult result;
    std::atomic<int> stop{0};
    folder_scan::ListFolder(folder, stop, result);
    folder_scan::SortLogical(result.names);
    listed = result.names.size();
    benchmark::DoNotOptimize(result.names.front());
  }
  state.counters["names"] = double(listed);
}
BENCHMARK(BM_ListAndSortLogical)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Baseline: readdir, keep every regular file, byte-wise version sort.
void BM_ListAndSortVersionBaseline(benchmark::State& state) {
  const QByteArray folder = QFile::encodeName(LargeFolder::Get().path());
  size_t listed = 0;
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.constData());
    while (const dirent* e = dir ? ::readdir(dir) : nullptr)
      if (e->d_type == DT_REG) names.emplace_back(e->d_name);
    if (dir) ::closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ::strverscmp(a.c_str(), b.c_str()) < 0; });
    listed = names.size();
    benchmark::DoNotOptimize(names.data());
  }
  state.counters["names"] = double(listed);
}
BENCHMARK(BM_ListAndSortVersionBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Compares per second over the folder's names in shuffled pairs.
void BM_CompareLogical(benchmark::State& state) {
  const std::vector<QString>& names = LargeFolder::Get().names();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strings::CompareLogical(names[i % names.size()], names[(i * 7919 + 1) % names.size()]));
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CompareLogical);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
      cpu_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> cpu_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // On a busy machine the CPU-time ratio is the steadier of the two.
  const char* ours = "BM_ListAndSortLogical/min_time:2.000";
  const char* base = "BM_ListAndSortVersionBaseline/min_time:2.000";
  if (reporter.times.count(ours) && reporter.times.count(base) && reporter.times[base] > 0 &&
      reporter.cpu_times[base] > 0)
    std::printf("list + logical sort / list + version sort: %.2f (real time), %.2f (CPU time)\n",
                reporter.times[ours] / reporter.times[base], reporter.cpu_times[ours] / reporter.cpu_times[base]);
  benchmark::Shutdown();
  return 0;
}
