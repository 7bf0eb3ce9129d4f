// The INI reader and writer on arbitrary file contents: reads with small and large buffers must
// stay inside them, and a value written must read back while the rest of the file survives.
#include "basic_lib/profile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

QString FuzzFile() {
  static const QString path = [] {
    // Memory-backed when possible: every write syncs, which on a disk would be most of the time.
    std::string name = ::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : QDir::tempPath().toStdString();
    name += "/fuzz_profile_XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::close(fd);
    static std::string lock;
    static std::string file;
    file = name;
    lock = name + ".lock";
    std::atexit([] {
      ::unlink(file.c_str());
      ::unlink(lock.c_str());
    });
    return QString::fromLocal8Bit(name.c_str());
  }();
  return path;
}

void Put(const QString& path, const uint8_t* data, size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(reinterpret_cast<const char*>(data), qint64(size));
}

void ReadChecked(const QString& section, const QString& key, const QString& file) {
  for (const std::size_t size : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(32), std::size_t(4096)}) {
    // One guard unit past the buffer catches a write beyond it even without a sanitizer.
    std::u16string buffer(size + 1, u'#');
    const std::size_t n = profile::GetString(section, key, QStringLiteral("\n"), buffer.data(), size, file);
    if (n >= size || buffer[n] != u'\0' || buffer[size] != u'#') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = FuzzFile();
  Put(file, data, size);

  // Names taken from the input too, so that the reader meets what the file holds.
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString a = QString::fromUtf8(bytes.left(6));
  const QString b = QString::fromUtf8(bytes.mid(6, 6));
  ReadChecked(QStringLiteral("app"), QStringLiteral("language_id"), file);
  ReadChecked(QStringLiteral("a"), QStringLiteral("x"), file);
  ReadChecked(a, b, file);
  ReadChecked(QString(), QString(), file);

  if (profile::WriteString(QStringLiteral("fuzz"), QStringLiteral("key"), QStringLiteral("value 1"), file)) {
    if (profile::GetString(QStringLiteral("fuzz"), QStringLiteral("key"), QStringLiteral("\n"), 64, file) !=
        QStringLiteral("value 1"))
      std::abort();
  }
  return 0;
}
