#pragma once
// Where a decoder reads its bytes from: a file reopened by path for every pass (so a decoder
// holds no descriptor between passes and sees a rewritten file as it is now), or bytes in memory.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace imaging {

class CByteReader {
 public:
  virtual ~CByteReader() = default;
  // Bytes read (0 at the end or on error).
  virtual std::int64_t Read(void* data, std::int64_t size) = 0;
  virtual bool Seek(std::int64_t pos) = 0;
  virtual std::int64_t Pos() const = 0;
  virtual std::int64_t Size() const = 0;
};

class CByteSource {
 public:
  static std::shared_ptr<CByteSource> FromFile(const QString& path);
  static std::shared_ptr<CByteSource> FromMemory(const QByteArray& bytes);

  // A fresh reader positioned at 0, or null when the file cannot be opened any more.
  std::unique_ptr<CByteReader> Open() const;
  // Everything (for formats whose libraries want the whole file), or false when unreadable or
  // larger than max_size.
  bool ReadAll(QByteArray* out, std::int64_t max_size = std::int64_t(1) << 31) const;
  // The first bytes, for sniffing.
  QByteArray Head(int size) const;

 private:
  QString path_;
  QByteArray bytes_;
  bool in_memory_ = false;
};
using ByteSourcePtr = std::shared_ptr<const CByteSource>;

}  // namespace imaging
