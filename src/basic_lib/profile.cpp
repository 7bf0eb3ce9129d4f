#include "basic_lib/profile.h"

#include "basic_lib/file_ops.h"
#include "basic_lib/profile_document.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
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
  return WriteStrings({{section, key, value}}, file);
}

bool WriteStrings(const std::vector<Entry>& entries, const QString& file, std::size_t* first_refused) {
  std::size_t refused = entries.size();
  const auto fail = [&](std::size_t index) {
    if (first_refused) *first_refused = index;
    return false;
  };
  if (file.isEmpty()) return fail(0);
  if (entries.empty()) return true;
  for (std::size_t i = 0; i < entries.size() && refused == entries.size(); ++i)
    if (!Storable(entries[i].section, entries[i].key, entries[i].value)) refused = i;
  const QString resolved = file_ops::ResolvedTarget(file);
  const QByteArray target = QFile::encodeName(resolved);

  file_ops::CFileLock lock(resolved);
  if (!lock.IsLocked()) return fail(0);

  bool missing = false;
  std::optional<QByteArray> bytes = ReadRegularFile(target, &missing);
  const bool exists = !missing;
  if (exists) {
    if (!bytes) return fail(0);
    // Respect a read-only file, as the system function does.
    if (::access(target.constData(), W_OK) != 0) return fail(0);
  } else {
    bytes = QByteArray();
  }
  QByteArray updated = *bytes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (Storable(e.section, e.key, e.value)) updated = CProfileDocument(updated).WithValue(e.section, e.key, e.value);
  }
  const bool written = (exists && updated == *bytes) || file_ops::ReplaceContents(resolved, updated);
  if (!written) return fail(0);
  if (refused != entries.size()) return fail(refused);
  return true;
}

}  // namespace profile
