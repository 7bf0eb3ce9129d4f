#include "basic_lib/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace clipboard {

bool SetImageAndFile(const QImage& image, const QString& file) {
  if (image.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QClipboard* board = QGuiApplication::clipboard();
  if (!board) return false;

  auto* data = new QMimeData;
  data->setImageData(image);
  if (!file.isEmpty()) {
    const QUrl url = QUrl::fromLocalFile(file);
    data->setUrls({url});
    data->setData(QString::fromLatin1(kCopiedFilesType), "copy\n" + url.toEncoded());
  }
  board->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns data from here on
  return true;
}

}  // namespace clipboard
