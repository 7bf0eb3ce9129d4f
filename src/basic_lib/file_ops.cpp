#include "basic_lib/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file_ops {

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool SyncAndClose(int fd) {
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

void SyncFolderOf(const QString& path) {
  const int fd = ::open(Native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool MakeWritable(const QString& path) {
  struct stat st {};
  const QByteArray name = Native(path);
  if (::stat(name.constData(), &st) != 0) return errno == ENOENT;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

QString CreateTempSibling(const QString& target) {
  const QFileInfo info(target);
  const QString folder = info.absolutePath();
  mode_t mode = 0666;
  struct stat st {};
  const bool exists = ::stat(Native(target).constData(), &st) == 0 && S_ISREG(st.st_mode);
  if (exists) mode = (st.st_mode & 0777) | S_IWUSR;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString name = QStringLiteral("%1/.%2.%3.tmp")
                             .arg(folder, info.fileName())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // O_EXCL: never adopt a file someone else made; the umask applies to a new target's mode.
    const int fd = ::open(Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    if (exists) ::fchmod(fd, mode);
    ::close(fd);
    return name;
  }
  return {};
}

bool CommitReplace(const QString& temp, const QString& target) {
  const QByteArray from = Native(temp);
  const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && SyncAndClose(fd);
  ok = ok && ::rename(from.constData(), Native(target).constData()) == 0;
  if (!ok) {
    ::unlink(from.constData());
    return false;
  }
  SyncFolderOf(target);
  return true;
}

bool WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes) {
  if (offset < 0) return false;
  const int fd = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(offset));
  const bool ok = written == ssize_t(bytes.size());
  return SyncAndClose(fd) && ok;
}

}  // namespace file_ops
