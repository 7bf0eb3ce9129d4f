#include "basic_lib/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file_ops {

namespace {

constexpr int kTempNameAttempts = 32;
// Enough of the target's extension for a writer that picks the format by name.
constexpr qsizetype kMaxKeptExtension = 16;

std::mutex g_hook_lock;
TempNameHook g_name_hook;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

void SyncFolderOf(const QString& path) {
  const int fd = ::open(Native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

QString TempName(const QString& target, int attempt) {
  {
    std::lock_guard<std::mutex> lock(g_hook_lock);
    if (g_name_hook) {
      const QString chosen = g_name_hook(target, attempt);
      if (!chosen.isEmpty()) return chosen;
    }
  }
  const QFileInfo info(target);
  QString extension = info.suffix();
  extension = extension.isEmpty() || extension.size() > kMaxKeptExtension ? QString() : QLatin1Char('.') + extension;
  // 64 bits from the system's generator: nobody can guess the name to plant something there.
  return QStringLiteral("%1/.%2.tmp%3")
      .arg(info.absolutePath())
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
      .arg(extension);
}

bool WriteAll(int fd, const char* p, qsizetype left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

bool MakeWritable(const QString& path) {
  struct stat st {};
  const QByteArray name = Native(path);
  if (::stat(name.constData(), &st) != 0) return errno == ENOENT;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

QString ResolvedTarget(const QString& path) {
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  const QString canonical = info.canonicalFilePath();
  // A dangling link: the file it names is created.
  return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

CReplaceFile::CReplaceFile(const QString& target) : target_(ResolvedTarget(target)) {
  if (target_.isEmpty()) return;
  struct stat st {};
  const bool exists = ::stat(Native(target_).constData(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const QString name = TempName(target_, attempt);
    // O_EXCL never opens what is already there, a link included. 0666 lets the umask decide the
    // mode of a new file, as for any file the user creates.
    const int fd = ::open(Native(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    fd_ = fd;
    temp_ = name;
    break;
  }
  if (fd_ < 0 || !exists) return;
  // Only root may give a file away; otherwise the owner stays ours, as with any rewrite.
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)!::fchown(fd_, st.st_uid, st.st_gid);
  if (::fchmod(fd_, st.st_mode & 07777) != 0) failed_ = true;
}

CReplaceFile::~CReplaceFile() { Discard(); }

bool CReplaceFile::Write(const QByteArray& bytes) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, bytes.constData(), bytes.size())) failed_ = true;
  return !failed_;
}

bool CReplaceFile::Commit() { return Finish(false); }

bool CReplaceFile::CommitNew() { return Finish(true); }

bool CReplaceFile::Finish(bool keep_existing) {
  if (fd_ < 0 || failed_) {
    Discard();
    return false;
  }
  const QByteArray from = Native(temp_);
  bool ok = ::fsync(fd_) == 0;
  struct stat ours {}, named {};
  ok = ok && ::fstat(fd_, &ours) == 0 && ::lstat(from.constData(), &named) == 0 && S_ISREG(named.st_mode);
  if (ok && (named.st_dev != ours.st_dev || named.st_ino != ours.st_ino)) {
    // A writer by name replaced the temporary with a file of its own: that file must reach the disk.
    const int other = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ok = other >= 0 && ::fsync(other) == 0;
    if (other >= 0) ::close(other);
  }
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  const QByteArray to = Native(target_);
  if (ok && keep_existing) {
    // A second name for the finished file: link() refuses a name that exists, whoever made it
    // and however late, where a check before a rename would leave a gap.
    ok = ::link(from.constData(), to.constData()) == 0;
    ::unlink(from.constData());
  } else if (ok) {
    ok = ::rename(from.constData(), to.constData()) == 0;
  }
  if (!ok) {
    ::unlink(from.constData());
    temp_.clear();
    return false;
  }
  temp_.clear();
  SyncFolderOf(target_);
  return true;
}

void CReplaceFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.isEmpty()) {
    ::unlink(Native(temp_).constData());
    temp_.clear();
  }
}

bool ReplaceContents(const QString& target, const QByteArray& bytes) {
  CReplaceFile file(target);
  return file.Write(bytes) && file.Commit();
}

CFileLock::CFileLock(const QString& file) {
  const QByteArray path = Native(file) + ".lock";
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  fd_ = fd;
}

CFileLock::~CFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes) {
  if (offset < 0) return false;
  const int fd = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(offset));
  const bool ok = written == ssize_t(bytes.size());
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced && ok;
}

void SetTempNameHookForTesting(TempNameHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_lock);
  g_name_hook = std::move(hook);
}

}  // namespace file_ops
