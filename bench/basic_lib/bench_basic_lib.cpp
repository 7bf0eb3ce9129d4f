// The folder list sorts every name of a folder with the logical compare, and the configuration
// and language look-ups read INI files key by key; each is measured beside a plain baseline.
#include "basic_lib/profile.h"
#include "basic_lib/strings.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::vector<QString> FolderNames(int count) {
  std::mt19937 rng(7);
  const char* stems[] = {"IMG_", "DSC", "Screenshot 2024-05-", "photo (", "scan"};
  std::vector<QString> names;
  names.reserve(size_t(count));
  for (int i = 0; i < count; ++i)
    names.push_back(QString::fromLatin1(stems[rng() % 5]) + QString::number(rng() % 100000) + QStringLiteral(".jpg"));
  return names;
}

void BM_SortLogical(benchmark::State& state) {
  const std::vector<QString> names = FolderNames(int(state.range(0)));
  for (auto _ : state) {
    std::vector<QString> copy = names;
    std::sort(copy.begin(), copy.end(), [](const QString& a, const QString& b) {
      return strings::CompareLogical(a, b) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_SortLogical)->Arg(100000)->Unit(benchmark::kMillisecond);

// Baseline: the same sort with Qt's case-insensitive compare.
void BM_SortNoCaseBaseline(benchmark::State& state) {
  const std::vector<QString> names = FolderNames(int(state.range(0)));
  for (auto _ : state) {
    std::vector<QString> copy = names;
    std::sort(copy.begin(), copy.end(), [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_SortNoCaseBaseline)->Arg(100000)->Unit(benchmark::kMillisecond);

// A language file of 400 texts, read key by key as the user interface does.
class LanguageFile {
 public:
  LanguageFile() {
    QFile f(dir_.filePath("lang.ini"));
    f.open(QIODevice::WriteOnly);
    for (int s = 0; s < 4; ++s) {
      f.write("[SECTION" + QByteArray::number(s) + "]\r\n");
      for (int k = 0; k < 100; ++k) f.write(QByteArray::number(k) + "=Some text of a typical length " + QByteArray::number(k) + "\r\n");
    }
    path_ = f.fileName();
  }
  const QString& path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
};

void BM_ProfileGetString(benchmark::State& state) {
  LanguageFile file;
  int k = 0;
  for (auto _ : state) {
    QString v = profile::GetString("SECTION3", QString::number(k++ % 100), "\n", 256, file.path());
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ProfileGetString)->Unit(benchmark::kMicrosecond);

// Baseline: only reading the file's bytes.
void BM_ReadFileBaseline(benchmark::State& state) {
  LanguageFile file;
  for (auto _ : state) {
    QFile f(file.path());
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadFileBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
