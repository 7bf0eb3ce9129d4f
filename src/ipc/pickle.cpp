#include "ipc/pickle.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Sizes stay well inside 32 bits: the payload size field is 32-bit and capacity a signed long.
constexpr std::size_t kMaxSize = 0x7FFFFFC0;

constexpr std::size_t AlignUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

std::uint32_t LoadLE32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return qFromLittleEndian(v);
}

}  // namespace

Pickle::Pickle(int header_size) {
  // The header always starts with the payload size, so it is at least 4 bytes.
  header_size_ = AlignUp(static_cast<std::size_t>(std::clamp(header_size, 4, 1 << 20)), 4);
  if (!Resize(std::max(kCapacityUnit, AlignUp(header_size_, kCapacityUnit)))) {
    header_size_ = 0;
    return;
  }
  std::memset(header_, 0, header_size_);
}

Pickle::Pickle(const char* data, int length) : capacity_(kCapacityReadOnly) {
  std::size_t header_size = 0;
  if (data && length >= 4) {
    const std::uint32_t payload = LoadLE32(data);
    if (payload <= static_cast<std::uint32_t>(length)) header_size = static_cast<std::size_t>(length) - payload;
  }
  if (header_size == 0 || header_size % 4 != 0) return;
  header_ = const_cast<char*>(data);
  header_size_ = header_size;
}

Pickle::Pickle(const Pickle& other) { *this = other; }

Pickle& Pickle::operator=(const Pickle& other) {
  if (this == &other) return *this;
  if (read_only()) {
    // Never free or write the foreign memory of a view.
    header_ = nullptr;
    capacity_ = 0;
  }
  if (header_size_ != other.header_size_) Release();
  header_size_ = other.header_size_;
  if (!other.valid()) {
    Release();
    return *this;
  }
  const std::size_t size = other.size();
  if (!Resize(AlignUp(size, kCapacityUnit))) {
    Release();
    return *this;
  }
  std::memcpy(header_, other.header_, size);
  return *this;
}

Pickle::~Pickle() { Release(); }

void Pickle::ForgetView() {
  if (!read_only()) return;
  header_ = nullptr;
  header_size_ = 0;
}

void Pickle::Release() {
  if (!read_only()) std::free(header_);
  header_ = nullptr;
  header_size_ = 0;
  capacity_ = 0;
}

std::uint32_t Pickle::payload_size() const { return valid() ? LoadLE32(header_) : 0; }

void Pickle::SetPayloadSize(std::uint32_t size) {
  const std::uint32_t le = qToLittleEndian(size);
  std::memcpy(header_, &le, sizeof le);
}

bool Pickle::Resize(std::size_t new_capacity) {
  void* p = std::realloc(header_, new_capacity);
  if (!p) return false;
  header_ = static_cast<char*>(p);
  capacity_ = static_cast<long>(new_capacity);
  return true;
}

char* Pickle::BeginWrite(std::size_t length) {
  if (!valid() || read_only()) return nullptr;
  const std::size_t offset = AlignUp(payload_size(), 4);
  if (length > kMaxSize || header_size_ + offset > kMaxSize - length) return nullptr;
  const std::size_t needed = header_size_ + offset + length;
  const std::size_t capacity = static_cast<std::size_t>(capacity_);
  if (capacity < needed) {
    const std::size_t grown = std::min(AlignUp(std::max(2 * capacity, needed), kCapacityUnit), kMaxSize);
    if (!Resize(grown)) return nullptr;
  }
  SetPayloadSize(static_cast<std::uint32_t>(offset + length));
  return header_ + header_size_ + offset;
}

bool Pickle::WriteBytes(const void* data, int length) {
  if (length < 0 || (length > 0 && !data)) return false;
  char* dest = BeginWrite(static_cast<std::size_t>(length));
  if (!dest) return false;
  if (length > 0) std::memcpy(dest, data, static_cast<std::size_t>(length));
  const std::size_t padded = AlignUp(static_cast<std::size_t>(length), 4);
  std::memset(dest + length, 0, padded - static_cast<std::size_t>(length));
  return true;
}

bool Pickle::WriteInt(std::int32_t value) {
  const std::int32_t le = qToLittleEndian(value);
  return WriteBytes(&le, sizeof le);
}

bool Pickle::WriteUInt32(std::uint32_t value) {
  const std::uint32_t le = qToLittleEndian(value);
  return WriteBytes(&le, sizeof le);
}

bool Pickle::WriteString(const std::string& text) {
  if (!valid() || read_only() || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return false;
  // Either both fields are written or the pickle is left as it was.
  const std::uint32_t before = payload_size();
  if (WriteInt(static_cast<std::int32_t>(text.size())) &&
      WriteBytes(text.data(), static_cast<int>(text.size())))
    return true;
  SetPayloadSize(before);
  return false;
}

PickleIterator::PickleIterator(const Pickle& pickle)
    : payload_(pickle.payload()), end_(pickle.payload_size()) {}

bool PickleIterator::ReadBytes(const char** data, int length) {
  if (!payload_ || length < 0 || offset_ > end_ || static_cast<std::size_t>(length) > end_ - offset_) return false;
  *data = payload_ + offset_;
  offset_ += AlignUp(static_cast<std::size_t>(length), 4);
  return true;
}

bool PickleIterator::ReadUInt32(std::uint32_t* value) {
  const char* p = nullptr;
  if (!ReadBytes(&p, 4)) return false;
  *value = LoadLE32(p);
  return true;
}

bool PickleIterator::ReadInt(std::int32_t* value) {
  std::uint32_t v = 0;
  if (!ReadUInt32(&v)) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

bool PickleIterator::ReadString(std::string* text) {
  const std::size_t start = offset_;
  std::int32_t length = 0;
  const char* p = nullptr;
  if (!ReadInt(&length) || !ReadBytes(&p, length)) {
    offset_ = start;
    return false;
  }
  text->assign(p, static_cast<std::size_t>(length));
  return true;
}
