/*
 * Loads a zip archive whole into a name-to-bytes hash, and keeps one process-wide archive and
 * folder behind g_lock for the toolkit. LoadFromData opens the bytes with libzip and reads every
 * non-folder entry in full. The new hash replaces the old one only when all entries succeed, so
 * any failure leaves the archive empty. The global archive is set by SetResourceFolder, or from
 * the default folder on the first ReadResource or LoadPicture. LoadPicture prefers an archive
 * entry and falls back to a file in the resource folder.
 */
#include "ui_toolkit/res_archive.h"

#include "app/log/my_log.h"
#include "basic_lib/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <zip.h>

#include <memory>
#include <mutex>

namespace ui_toolkit {

namespace {

// Deleters for unique_ptr. Once zip_open_from_source succeeds the archive owns the source, so
// zip_discard releases both; on failure the source is freed by hand below.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::mutex g_lock;
QString g_folder;
bool g_loaded = false;
CResArchive g_archive;

// The caller holds g_lock. The flag is set before loading, so a missing default archive is tried
// once only. SetResourceFolder also sets it, so a later first read keeps the chosen folder.
void LoadDefaultOnce() {
  if (g_loaded) return;
  g_loaded = true;
  g_folder = paths::WithTrailingSlash(DefaultResourceFolder());
  g_archive.Load(g_folder + QStringLiteral("res.zip"));
}

}  // namespace

bool CResArchive::Load(const QString& path) {
  // Cleared first, so that every failing return below leaves the archive empty.
  entries_.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  if (file.size() > kMaxArchiveSize) return false;
  return LoadFromData(file.readAll());
}

bool CResArchive::LoadFromData(const QByteArray& zip) {
  entries_.clear();
  if (zip.isEmpty() || zip.size() > kMaxArchiveSize) return false;
  zip_error_t error;
  zip_error_init(&error);
  // The source borrows the bytes; the archive is discarded before zip goes out of scope.
  zip_source_t* source = zip_source_buffer_create(zip.constData(), static_cast<zip_uint64_t>(zip.size()), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return false;
  }
  // No ZIP_CHECKCONS: archives written in one pass (as the build's are) keep their sizes in data
  // descriptors, which that check refuses. Reading every entry whole below checks each CRC.
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // An archive with no entries fails, as does one above kMaxEntries.
  if (count <= 0 || count > kMaxEntries) return false;
  QHash<QString, QByteArray> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) return false;
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return false;
    const QString name = QString::fromUtf8(st.name);
    if (name.endsWith(QLatin1Char('/'))) continue;  // a folder
    // Checked before the buffer is allocated, so a declared size cannot force a huge allocation.
    if (st.size > static_cast<zip_uint64_t>(kMaxEntrySize)) return false;
    std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!f) return false;
    QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_int64_t got = 0;
    while (got < static_cast<zip_int64_t>(st.size)) {
      const zip_int64_t n = zip_fread(f.get(), bytes.data() + got, st.size - static_cast<zip_uint64_t>(got));
      if (n <= 0) return false;
      got += n;
    }
    // Reading past the end is what makes libzip compare the CRC.
    char extra = 0;
    if (zip_fread(f.get(), &extra, 1) != 0) return false;
    entries.insert(name, bytes);
  }
  // Swapped in only after every entry was read and checked.
  entries_ = std::move(entries);
  return true;
}

bool CResArchive::Read(const QString& name, QByteArray* out) const {
  const auto it = entries_.constFind(name);
  if (it == entries_.constEnd()) return false;
  if (out) *out = it.value();
  return true;
}

QString DefaultResourceFolder() { return paths::ProgramFolder() + QStringLiteral("resources/"); }

bool SetResourceFolder(const QString& folder) {
  const QString f = paths::WithTrailingSlash(folder);
  CResArchive archive;
  // Loaded outside the lock. On failure the empty archive still replaces the old one, and the
  // folder is recorded anyway.
  const bool ok = QFileInfo(f).isDir() && archive.Load(f + QStringLiteral("res.zip"));
  if (!ok) VLOG() << "resource archive missing or damaged: " << f << "res.zip";
  std::lock_guard<std::mutex> lock(g_lock);
  g_folder = f;
  g_loaded = true;
  g_archive = std::move(archive);
  return ok;
}

QString ResourceFolder() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_folder;
}

bool ReadResource(const QString& name, QByteArray* out) {
  std::lock_guard<std::mutex> lock(g_lock);
  LoadDefaultOnce();
  return g_archive.Read(name, out);
}

QPixmap LoadPicture(const QString& file, qreal device_pixel_ratio) {
  if (file.isEmpty()) return QPixmap();
  QString folder;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    LoadDefaultOnce();
    folder = g_folder;
  }
  auto load = [&](const QString& name) {
    QImage image;
    QByteArray bytes;
    if (ReadResource(name, &bytes)) {
      image.loadFromData(bytes);
    } else if (!name.contains(QLatin1String("..")) && !QDir::isAbsolutePath(name)) {
      image.load(folder + name);
    }
    return image;
  };
  if (device_pixel_ratio > 1.0) {
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    const QString hi = dot < 0 ? file + QStringLiteral("@2x") : file.left(dot) + QStringLiteral("@2x") + file.mid(dot);
    QImage image = load(hi);
    if (!image.isNull()) {
      image.setDevicePixelRatio(2.0);
      return QPixmap::fromImage(image);
    }
  }
  QImage image = load(file);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace ui_toolkit
