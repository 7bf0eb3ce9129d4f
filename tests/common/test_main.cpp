// Test main shared by every test program: a private home so that no test touches the user's files,
// and a QApplication on the offscreen platform (CTest's discovery runs us without its environment).
#include "common/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
// The distribution's Qt is not built for ThreadSanitizer: its futex-based locks are invisible to it, so
// Qt's own hand-overs between threads look like races. Our code must order its data by its own means.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libQt6Network.so.6\n"
         // The event loops' wake-up descriptors, created and written by Qt's threads.
         "called_from_lib:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) {
  // Before anything else, also before the test listing CTest asks for: without the pictures every
  // test that reads one would fail on its own, or worse, pass without looking.
  const QString manifest = test_env::TestData(QStringLiteral("MANIFEST.tsv"));
  if (!QFileInfo(manifest).isFile()) {
    // On both streams: CTest's test discovery shows only the standard output.
    for (FILE* stream : {stdout, stderr}) {
      std::fprintf(stream,
                   "Test data missing: %s not found.\n"
                   "Point the CMake cache variable VISTRA_TESTDATA_DIR at the shared test-data folder and "
                   "configure again.\n",
                   QFile::encodeName(manifest).constData());
      std::fflush(stream);
    }
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vistra-test-XXXXXX"));
  if (!home.isValid()) return 2;
  const QString h = home.path();
  for (const char* sub : {"/config", "/cache", "/data"}) QDir().mkpath(h + sub);
  // Socket paths hold 107 bytes: the runtime folder stays short whatever TMPDIR is.
  QTemporaryDir runtime(QStringLiteral("/tmp/vistra-rt-XXXXXX"));
  if (!runtime.isValid()) return 2;
  qputenv("HOME", h.toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (h + "/config").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (h + "/cache").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (h + "/data").toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
