#include "basic_lib/profile.h"

#include "basic_lib/profile_document.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {
namespace {

// Closes a descriptor on every path out of a function.
class CFd {
 public:
  explicit CFd(int fd = -1) : fd_(fd) {}
  ~CFd() { Reset(); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Whole contents of a regular file. A missing file gives an empty array with ok set; anything
// that is not a regular file (a folder, a FIFO that would block) or cannot be read gives nothing.
std::optional<QByteArray> ReadRegularFile(const QByteArray& path, bool* missing) {
  if (missing) *missing = false;
  CFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT && missing) *missing = true;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  QByteArray bytes;
  bytes.reserve(qsizetype(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(chunk, qsizetype(n));
  }
  return bytes;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

bool LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// A write through a symbolic link replaces the file it points to, not the link.
QString ResolvedTarget(const QString& file) {
  const QFileInfo info(file);
  if (!info.isSymLink()) return file;
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// Text that would change the file's structure cannot be stored faithfully: a line break in any
// part would add lines, "]" would end the section name early, "=" would end the key early.
bool Storable(const QString& section, const QString& key, const QString& value) {
  auto has_break = [](const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) || s.contains(QChar(0));
  };
  const QString k = CProfileDocument::Trim(key);
  if (k.isEmpty() || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('[')))
    return false;
  if (section.contains(QLatin1Char(']'))) return false;
  return !has_break(section) && !has_break(key) && !has_break(value);
}

bool ReplaceFile(const QByteArray& target, const QByteArray& bytes, const struct stat* old) {
  const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
  QByteArray temp;
  CFd fd;
  for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
    temp = target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    // 0666 lets the umask decide the mode of a new file, as for any file the user creates.
    fd.Reset(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return false;
  }
  if (fd.get() < 0) return false;
  bool ok = true;
  if (old) {
    ok = ::fchmod(fd.get(), old->st_mode & 07777) == 0;
    if (ok && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      // Only root may give a file away; the owner stays ours then, as with any rewrite.
    }
  }
  ok = ok && WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  fd.Reset();
  ok = ok && ::rename(temp.constData(), target.constData()) == 0;
  if (!ok) {
    ::unlink(temp.constData());
    return false;
  }
  CFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace

std::size_t GetString(const QString& section, const QString& key, const QString& def, char16_t* buffer,
                      std::size_t size, const QString& file) {
  if (!buffer || size == 0) return 0;
  QString value;
  std::optional<QByteArray> bytes;
  if (!file.isEmpty()) bytes = ReadRegularFile(QFile::encodeName(file), nullptr);
  std::optional<QString> found;
  if (bytes) found = CProfileDocument(*bytes).Find(section, key);
  if (found) {
    value = *found;
  } else {
    // The default loses its trailing spaces, as documented for the system function.
    value = def;
    while (value.endsWith(QLatin1Char(' '))) value.chop(1);
  }
  std::size_t n = std::min<std::size_t>(std::size_t(value.size()), size - 1);
  // Never leave half of a surrogate pair at the cut.
  if (n < std::size_t(value.size()) && n > 0 && value[qsizetype(n - 1)].isHighSurrogate()) --n;
  std::copy_n(reinterpret_cast<const char16_t*>(value.utf16()), n, buffer);
  buffer[n] = u'\0';
  return n;
}

QString GetString(const QString& section, const QString& key, const QString& def, std::size_t size,
                  const QString& file) {
  if (size == 0) return QString();
  std::u16string buffer(size, u'\0');
  const std::size_t n = GetString(section, key, def, buffer.data(), size, file);
  return QString::fromUtf16(buffer.data(), qsizetype(n));
}

bool WriteString(const QString& section, const QString& key, const QString& value, const QString& file) {
  if (file.isEmpty() || !Storable(section, key, value)) return false;
  const QByteArray target = QFile::encodeName(ResolvedTarget(file));

  // The lock file serialises writers of this file across processes; it is never removed, since
  // removing it would let two writers lock two different files.
  const QByteArray lock_path = target + ".lock";
  CFd lock(::open(lock_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (lock.get() < 0 || !LockExclusive(lock.get())) return false;

  bool missing = false;
  std::optional<QByteArray> bytes = ReadRegularFile(target, &missing);
  struct stat st {};
  const bool exists = !missing;
  if (exists) {
    if (!bytes || ::stat(target.constData(), &st) != 0) return false;
    // Respect a read-only file, as the system function does.
    if (::access(target.constData(), W_OK) != 0) return false;
  } else {
    bytes = QByteArray();
  }
  const QByteArray updated = CProfileDocument(*bytes).WithValue(section, key, value);
  if (exists && updated == *bytes) return true;
  return ReplaceFile(target, updated, exists ? &st : nullptr);
}

}  // namespace profile
