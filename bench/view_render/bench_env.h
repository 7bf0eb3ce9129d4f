#pragma once
// What every view benchmark program sets up before its QGuiApplication: the offscreen platform
// unless another is asked for, and a throw-away home so the thumbnail cache and settings measured
// are never the user's.
#include <QByteArray>
#include <QDir>
#include <QString>

namespace bench_env {

inline void UseOffscreenPlatform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline void UseHome(const QString& home) {
  qputenv("HOME", home.toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral("config")).toLocal8Bit());
  qputenv("XDG_CACHE_HOME", QDir(home).filePath(QStringLiteral("cache")).toLocal8Bit());
}

}  // namespace bench_env
