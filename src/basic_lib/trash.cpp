#include "basic_lib/trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trash {

namespace {

bool StatOf(const QString& path, struct stat* st, bool follow = false) {
  const QByteArray native = QFile::encodeName(path);
  return (follow ? ::stat(native.constData(), st) : ::lstat(native.constData(), st)) == 0;
}

// A trash folder with files/ and info/ of our own, made when missing.
bool PrepareTrash(const QString& trash) {
  for (const QString& sub : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
    const QByteArray native = QFile::encodeName(sub);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // A link planted in place of a trash folder would send the file elsewhere.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// The mount point that holds path: the highest ancestor on the same device.
QString TopDirOf(const QString& path) {
  struct stat st;
  if (!StatOf(path, &st)) return QString();
  const dev_t device = st.st_dev;
  QString dir = QFileInfo(path).absolutePath();
  for (;;) {
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent == dir) return dir;
    struct stat pst;
    if (!StatOf(parent, &pst, true) || pst.st_dev != device) return dir;
    dir = parent;
  }
}

// The trash of the mount at topdir for this user.
QString MountTrash(const QString& topdir) {
  const QString uid = QString::number(::getuid());
  const QString admin = topdir + QStringLiteral("/.Trash");
  struct stat st;
  // Usable only as a real folder with the sticky bit, as the freedesktop Trash rules ask.
  if (StatOf(admin, &st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const QString mine = admin + QLatin1Char('/') + uid;
    if (PrepareTrash(mine)) return mine;
  }
  const QString own = topdir + QStringLiteral("/.Trash-") + uid;
  if (PrepareTrash(own)) return own;
  return QString();
}

// Writes the info file under a free name; the name chosen (without ".trashinfo") comes back.
QString ClaimInfo(const QString& trash, const QString& name, const QByteArray& info) {
  const QFileInfo fi(name);
  const QString stem = fi.completeBaseName().isEmpty() ? name : fi.completeBaseName();
  const QString suffix = fi.completeBaseName().isEmpty() || fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
  for (int n = 1; n < 10000; ++n) {
    const QString candidate = n == 1 ? name : stem + QLatin1Char('.') + QString::number(n) + suffix;
    // The files/ entry must be free too: an older trash may hold a file without its info.
    if (QFileInfo::exists(trash + QStringLiteral("/files/") + candidate) ||
        QFileInfo(trash + QStringLiteral("/files/") + candidate).isSymLink())
      continue;
    const QByteArray native = QFile::encodeName(trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo"));
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return QString();
    }
    const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
    const bool closed = ::close(fd) == 0;
    if (written && closed) return candidate;
    ::unlink(native.constData());
    return QString();
  }
  return QString();
}

QString MoveInto(const QString& trash, const QString& absolute, const QByteArray& info) {
  const QString name = ClaimInfo(trash, QFileInfo(absolute).fileName(), info);
  if (name.isEmpty()) return QString();
  const QString target = trash + QStringLiteral("/files/") + name;
  if (::rename(QFile::encodeName(absolute).constData(), QFile::encodeName(target).constData()) == 0) return target;
  const int error = errno;
  QFile::remove(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
  errno = error;
  return QString();
}

}  // namespace

QString HomeTrash() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

QByteArray TrashInfo(const QString& absolute_path, const QString& deletion_date) {
  return QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(absolute_path, "/") +
         QByteArrayLiteral("\nDeletionDate=") + deletion_date.toLatin1() + '\n';
}

QString MoveToTrash(const QString& path) {
  if (path.isEmpty()) return QString();
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  struct stat st;
  if (!StatOf(absolute, &st)) return QString();
  const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
  const QByteArray info = TrashInfo(absolute, date);

  const QString home = HomeTrash();
  // The home trash's parents are made as needed (a fresh account may not have ~/.local/share).
  QDir().mkpath(QFileInfo(home).absolutePath());
  struct stat hst;
  const bool same_device = StatOf(QFileInfo(home).absolutePath(), &hst, true) && hst.st_dev == st.st_dev;
  if (same_device) {
    // A home trash that cannot be used is a failure, never a reason to trash elsewhere.
    if (!PrepareTrash(home)) return QString();
    const QString moved = MoveInto(home, absolute, info);
    // A bind mount shares the device number but refuses the rename: its mount's trash follows.
    if (!moved.isEmpty() || errno != EXDEV) return moved;
  }
  const QString top = TopDirOf(absolute);
  if (top.isEmpty()) return QString();
  const QString mount = MountTrash(top);
  if (mount.isEmpty()) return QString();
  return MoveInto(mount, absolute, info);
}

}  // namespace trash
