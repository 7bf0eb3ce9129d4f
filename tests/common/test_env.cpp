#include "common/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QWidget>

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
