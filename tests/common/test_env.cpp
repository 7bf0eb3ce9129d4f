#include "common/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QWidget>

#include <set>
#include <utility>

namespace test_env {

QString HomeDir() { return QString::fromLocal8Bit(qgetenv("HOME")); }

QString TestDataDir() { return QStringLiteral(VISTRA_TESTDATA_DIR); }

QString TestData(const QString& relative) { return QDir::cleanPath(TestDataDir() + QLatin1Char('/') + relative); }

QString BinDir() { return QStringLiteral(VISTRA_BIN_DIR); }

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PumpFor(std::chrono::milliseconds span) { PumpUntil([] { return false; }, span); }

QString ManifestPhoto::Want(const QString& key) const {
  const auto it = exif.find(key);
  return it == exif.end() ? QString() : it->second;
}

std::vector<ManifestPhoto> ManifestExifPhotos() {
  static const std::set<std::pair<QString, QString>> kNotInExifDirectory = {
      {"exif/nikon_d70.jpg", "WhiteBalance"},          // only in XMP
      {"exif/pentax_k10d.jpg", "WhiteBalance"},        // written into IFD0
      {"exif/canon_rebel_t3i_lens.jpg", "LensModel"},  // only in Canon's maker note
  };
  std::vector<ManifestPhoto> photos;
  for (const QByteArray& line : ReadAll(TestData(QStringLiteral("MANIFEST.tsv"))).split('\n')) {
    ManifestPhoto photo;
    photo.cells = QString::fromUtf8(line).split(QLatin1Char('\t'));
    if (photo.cells.size() < 12 || !photo.cells[0].startsWith(QLatin1String("exif/"))) continue;
    for (const QString& pair : photo.cells[11].split(QLatin1String("; "))) {
      const qsizetype eq = pair.indexOf(QLatin1Char('='));
      if (eq > 0 && !kNotInExifDirectory.count({photo.cells[0], pair.left(eq)}))
        photo.exif[pair.left(eq)] = pair.mid(eq + 1);
    }
    photos.push_back(std::move(photo));
  }
  return photos;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QImage RenderAt(QWidget& widget, qreal ratio, const QColor& fill) {
  QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(fill);
  widget.render(&image);
  return image;
}

bool SaveScreenshot(const QImage& image, const QString& name) {
  const QString folder = QStringLiteral(VISTRA_TESTS_DIR "/screenshots/");
  if (!QDir().mkpath(folder)) return false;
  QSaveFile file(folder + name);
  return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

}  // namespace test_env
