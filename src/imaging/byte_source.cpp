#include "imaging/byte_source.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace imaging {
namespace {

class CMemoryReader : public CByteReader {
 public:
  explicit CMemoryReader(QByteArray bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Read(void* data, std::int64_t size) override {
    const std::int64_t n = std::clamp<std::int64_t>(bytes_.size() - pos_, 0, std::max<std::int64_t>(size, 0));
    if (n > 0) std::memcpy(data, bytes_.constData() + pos_, std::size_t(n));
    pos_ += n;
    return n;
  }
  bool Seek(std::int64_t pos) override {
    if (pos < 0 || pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }
  std::int64_t Pos() const override { return pos_; }
  std::int64_t Size() const override { return bytes_.size(); }

 private:
  QByteArray bytes_;
  std::int64_t pos_ = 0;
};

class CFileReader : public CByteReader {
 public:
  explicit CFileReader(const QString& path) : file_(path) {}
  // Buffered: GIF and PNG readers ask for a few bytes at a time.
  bool Open() { return file_.open(QIODevice::ReadOnly); }
  std::int64_t Read(void* data, std::int64_t size) override {
    const qint64 n = file_.read(static_cast<char*>(data), size);
    return n < 0 ? 0 : n;
  }
  bool Seek(std::int64_t pos) override { return pos >= 0 && file_.seek(pos); }
  std::int64_t Pos() const override { return file_.pos(); }
  std::int64_t Size() const override { return file_.size(); }

 private:
  QFile file_;
};

}  // namespace

std::shared_ptr<CByteSource> CByteSource::FromFile(const QString& path) {
  auto s = std::make_shared<CByteSource>();
  s->path_ = path;
  return s;
}

std::shared_ptr<CByteSource> CByteSource::FromMemory(const QByteArray& bytes) {
  auto s = std::make_shared<CByteSource>();
  s->bytes_ = bytes;
  s->in_memory_ = true;
  return s;
}

std::unique_ptr<CByteReader> CByteSource::Open() const {
  if (in_memory_) return std::make_unique<CMemoryReader>(bytes_);
  auto reader = std::make_unique<CFileReader>(path_);
  if (!reader->Open()) return nullptr;
  return reader;
}

bool CByteSource::ReadAll(QByteArray* out, std::int64_t max_size) const {
  if (in_memory_) {
    if (bytes_.size() > max_size) return false;
    *out = bytes_;
    return true;
  }
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return false;
  if (file.size() > max_size) return false;
  QByteArray bytes = file.readAll();
  if (bytes.size() != file.size() && file.error() != QFileDevice::NoError) return false;
  *out = std::move(bytes);
  return true;
}

QByteArray CByteSource::Head(int size) const {
  if (in_memory_) return bytes_.left(size);
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(size);
}

}  // namespace imaging
