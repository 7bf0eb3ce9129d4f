#pragma once
// Helpers shared by every test program.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

class QWidget;

namespace test_env {

// Folder of a fresh per-process home (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME point into it; the
// runtime folder is a short private one under /tmp), made by the test main before any test runs.
QString HomeDir();

// The real-world pictures (read-only): the folder the build was configured with, wherever the build
// folder is. The test main stops at once when its MANIFEST.tsv is missing, so a test never passes
// for want of its pictures.
QString TestDataDir();
QString TestData(const QString& relative);

// A photo of the test data's exif/ folder as MANIFEST.tsv describes it: its row's cells, and the
// EXIF values of its twelfth cell ("key=value; ..."), less the few the manifest takes from outside
// the EXIF sub-directory (XMP, IFD0, a maker note), where a reader of that directory cannot see them.
struct ManifestPhoto {
  QStringList cells;
  std::map<QString, QString> exif;
  // The listed value, empty when none is.
  QString Want(const QString& key) const;
};
std::vector<ManifestPhoto> ManifestExifPhotos();

// The assembled program folder (the viewer, lang/, resources/).
QString BinDir();

// Runs the calling thread's event loop until pred holds; false when limit passes first, so a hang
// fails the test instead of eating its time-out. Nothing is timed.
bool PumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
// Runs the event loop for span.
void PumpFor(std::chrono::milliseconds span);

// Waits without running the event loop (for state changed by other threads).
template <typename Pred>
bool SpinUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whole-file helpers; ReadAll gives an empty array when the file cannot be read.
QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);

// A widget painted offscreen at a device pixel ratio, over fill (a colour no window paints, so
// that unpainted pixels show).
QImage RenderAt(QWidget& widget, qreal ratio, const QColor& fill);
// Writes image as name into the build's tests/screenshots/ folder for a person to look at; false
// when it could not be written. Both CTest entries of a program write the same names, so the file
// is replaced in one rename and a reader never sees half of it.
bool SaveScreenshot(const QImage& image, const QString& name);

}  // namespace test_env
