#include "view_render/thumbnail_memo.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Paths from the folder list and from the holder may be spelled differently.
QString Key(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

// Most photos are opaque; kept without an alpha channel they are drawn without blending, which
// is most of a warm lookup's cost otherwise. Done on the extracting thread.
QImage CThumbnailMemo::WithoutNeedlessAlpha(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(row[x]) != 255) return image;
    }
  }
  return argb.convertToFormat(QImage::Format_RGB32);
}

CThumbnailMemo::FileStamp CThumbnailMemo::StampOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return {};
  return {info.lastModified().toMSecsSinceEpoch(), info.size()};
}

CThumbnailMemo::CThumbnailMemo(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

void CThumbnailMemo::Put(const QString& path, const FileStamp& stamp, const QImage& thumbnail) {
  if (path.isEmpty() || thumbnail.isNull() || stamp.modified_ms < 0) return;
  const QString key = Key(path);
  QImage kept = WithoutNeedlessAlpha(thumbnail);
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.path == key; });
  entries_.push_front({key, stamp, std::move(kept)});
  while (entries_.size() > capacity_) entries_.pop_back();
}

QImage CThumbnailMemo::Get(const QString& path) const {
  if (path.isEmpty()) return {};
  const QString key = Key(path);
  QImage found;
  FileStamp stamp;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& entry : entries_) {
      if (entry.path != key) continue;
      found = entry.thumbnail;
      stamp = entry.stamp;
      break;
    }
  }
  // The file is looked at outside the lock.
  if (found.isNull() || !(StampOf(key) == stamp)) return {};
  return found;
}

size_t CThumbnailMemo::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}
