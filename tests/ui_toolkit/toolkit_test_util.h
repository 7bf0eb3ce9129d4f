#pragma once
// A resource folder of the test's own: res.zip written with libzip from (name, bytes) pairs.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace toolkit_test {

using Entries = std::vector<std::pair<QString, QByteArray>>;

// The zip file's bytes, entries deflated.
QByteArray MakeZip(const Entries& entries);

// A minimal layout: a top widget named root and the given child widgets (Designer XML).
QByteArray Layout(const QString& children, int width = 320, int height = 200);

class ResourceFolder {
 public:
  // Writes res.zip (raw bytes) into a fresh folder.
  explicit ResourceFolder(const QByteArray& zip_bytes);
  QString Path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

}  // namespace toolkit_test
