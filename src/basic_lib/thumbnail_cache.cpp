#include "basic_lib/thumbnail_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>

#include <atomic>
#include <initializer_list>

namespace {

constexpr const char* kUriKey = "Thumb::URI";
constexpr const char* kMTimeKey = "Thumb::MTime";
constexpr const char* kSizeKey = "Thumb::Size";
// Qt's PNG writer takes zlib's level from the quality, (100 - quality) * 9 / 91: 85 is level 1.
// Its default (-1) took 268 ms for a 1024 x 768 photo here, level 1 42 ms, for a file 16 % larger.
constexpr int kPngFastestQuality = 85;

QString BucketFolder(UINT bucket) {
  switch (bucket) {
    case 128: return QStringLiteral("normal");
    case 256: return QStringLiteral("large");
    case 512: return QStringLiteral("x-large");
    default: return QStringLiteral("xx-large");
  }
}

QString ModifiedSeconds(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return QString::number(info.lastModified().toSecsSinceEpoch());
}

// The modification time has whole seconds only: a file rewritten within the second of its
// thumbnail is told apart by its length.
QString FileBytes(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return QString::number(info.size());
}

QImage FitWithin(const QImage& image, UINT size) {
  if (size == 0 || (UINT(image.width()) <= size && UINT(image.height()) <= size)) return image;
  return image.scaled(int(size), int(size), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

CThumbnailCache::CThumbnailCache(Producer producer) : producer_(std::move(producer)) {}

QString CThumbnailCache::Folder() {
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.cache");
  return QDir::cleanPath(base) + QStringLiteral("/thumbnails/");
}

QString CThumbnailCache::FileUri(const QString& path) {
  return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

UINT CThumbnailCache::BucketFor(UINT size) {
  for (UINT bucket : {128u, 256u, 512u}) {
    if (size <= bucket) return bucket;
  }
  return kLargestSize;
}

QString CThumbnailCache::EntryPath(const QString& path, UINT size) {
  const QByteArray md5 = QCryptographicHash::hash(FileUri(path).toUtf8(), QCryptographicHash::Md5).toHex();
  return Folder() + BucketFolder(BucketFor(size)) + QLatin1Char('/') + QString::fromLatin1(md5) +
         QStringLiteral(".png");
}

namespace {
std::atomic<CThumbnailCache::ReadObserver> g_read_observer{nullptr};
}  // namespace

void CThumbnailCache::SetReadObserverForTesting(ReadObserver observer) { g_read_observer.store(observer); }

QImage CThumbnailCache::Lookup(const QString& path, UINT size) const {
  const QString uri = FileUri(path);
  const QString mtime = ModifiedSeconds(path);
  if (mtime.isEmpty()) return {};
  // A larger thumbnail serves a smaller request as well.
  for (UINT bucket = BucketFor(size); bucket <= kLargestSize; bucket *= 2) {
    // QImageReader::text() cannot return keys holding "::", so the image is read whole first.
    const QString entry = EntryPath(path, bucket);
    if (!QFileInfo::exists(entry)) continue;
    if (const ReadObserver observer = g_read_observer.load()) observer(entry);
    QImage image(entry, "png");
    if (image.isNull()) continue;
    if (image.text(QString::fromLatin1(kUriKey)) != uri) continue;
    if (image.text(QString::fromLatin1(kMTimeKey)) != mtime) continue;
    // Entries written by other programs may lack the length; ours always have it.
    const QString bytes = image.text(QString::fromLatin1(kSizeKey));
    if (!bytes.isEmpty() && bytes != FileBytes(path)) continue;
    return image;
  }
  return {};
}

bool CThumbnailCache::Store(const QString& path, UINT bucket, const QImage& thumbnail) const {
  const QString target = EntryPath(path, bucket);
  const QString folder = QFileInfo(target).absolutePath();
  if (!QDir().mkpath(folder)) return false;
  QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QImage image = thumbnail.hasAlphaChannel() ? thumbnail.convertToFormat(QImage::Format_ARGB32)
                                             : thumbnail.convertToFormat(QImage::Format_RGB32);
  image.setText(QString::fromLatin1(kUriKey), FileUri(path));
  image.setText(QString::fromLatin1(kMTimeKey), ModifiedSeconds(path));
  image.setText(QString::fromLatin1(kSizeKey), FileBytes(path));
  image.setText(QStringLiteral("Software"), QStringLiteral("Vistra"));

  // Written beside the target and renamed, so a reader never sees half a file.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The fastest compression: zlib's default costs several times the decode of the picture itself
  // (it was most of the work while a key was held down), for files a few tens of percent smaller.
  QImageWriter writer(&file, "png");
  writer.setQuality(kPngFastestQuality);
  if (!writer.write(image)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

HRESULT CThumbnailCache::GetThumbnail(const QString& path, UINT size, UINT flags, QImage* out) const {
  if (!out) return E_POINTER;
  *out = QImage();
  if (path.isEmpty() || size == 0) return E_INVALIDARG;

  QImage image = Lookup(path, size);
  // Nothing here is fast to extract (no embedded previews are read), so a quick request takes the
  // nearest entry of any size, and never decodes the picture: that is the pool's work.
  if (image.isNull() && (flags & WTS_FASTEXTRACT)) image = Lookup(path, 1);
  if (image.isNull() && !(flags & (WTS_INCACHEONLY | WTS_FASTEXTRACT))) {
    if (!producer_) return E_FAIL;
    const UINT bucket = BucketFor(size);
    const QString before = ModifiedSeconds(path) + QLatin1Char('/') + FileBytes(path);
    image = FitWithin(producer_(path, bucket), bucket);
    if (image.isNull()) return E_FAIL;
    // Rewritten while it was read: the entry would carry the new file's stamp over the old picture.
    // A cache that cannot be written still yields the thumbnail.
    if (ModifiedSeconds(path) + QLatin1Char('/') + FileBytes(path) == before) Store(path, bucket, image);
  }
  if (image.isNull()) return E_FAIL;
  if (flags & WTS_SCALETOREQUESTEDSIZE) image = FitWithin(image, size);
  *out = image;
  return S_OK;
}
