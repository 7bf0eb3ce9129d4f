#pragma once
// Small file helpers for the shell's tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace app_test {

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/vistra-app-XXXXXX")) {}
  QString Path(const QString& relative = QString()) const {
    return relative.isEmpty() ? dir_.path() + QLatin1Char('/') : dir_.path() + QLatin1Char('/') + relative;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace app_test
