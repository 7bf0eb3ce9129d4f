#include "common/test_env.h"

#include <QDir>

namespace test_env {

QString HomeDir() { return QString::fromLocal8Bit(qgetenv("HOME")); }

QString TestData(const QString& relative) {
  return QDir::cleanPath(QStringLiteral(VISTRA_BIN_DIR "/../../../shared/testdata/") + relative);
}

QString BinDir() { return QStringLiteral(VISTRA_BIN_DIR); }

}  // namespace test_env
