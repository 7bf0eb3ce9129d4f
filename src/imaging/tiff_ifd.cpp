#include "imaging/tiff_ifd.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace imaging {

namespace {

enum TiffType : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
  kIfd = 13,
};

constexpr std::size_t kEntrySize = 12;
// IFD0, its two sub-directories and IFD1: nothing else is followed, so a few more is a loop.
constexpr std::size_t kMaxDirectories = 8;

}  // namespace

std::size_t CTiffDirectories::TypeSize(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
    case kFloat:
    case kIfd:
      return 4;
    case kRational:
    case kSRational:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}

std::uint16_t CTiffDirectories::U16(std::size_t at) const {
  const BYTE* p = data_ + at;
  return big_endian_ ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t CTiffDirectories::U32(std::size_t at) const {
  const BYTE* p = data_ + at;
  if (big_endian_) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
  }
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

bool CTiffDirectories::Parse(const BYTE* data, std::size_t size) {
  data_ = data;
  size_ = size;
  for (auto& list : entries_) list.clear();
  visited_.clear();
  if (data == nullptr || size < 8) return false;
  if (std::memcmp(data, "II*\0", 4) == 0) {
    big_endian_ = false;
  } else if (std::memcmp(data, "MM\0*", 4) == 0) {
    big_endian_ = true;
  } else {
    return false;
  }
  std::uint32_t next = 0;
  if (!ReadDirectory(U32(4), kMain, &next)) return false;
  ReadSubDirectory(kExifPointerTag, kExif);
  ReadSubDirectory(kGpsPointerTag, kGps);
  std::uint32_t ignored = 0;
  if (next != 0) ReadDirectory(next, kThumb, &ignored);
  return true;
}

void CTiffDirectories::ReadSubDirectory(std::uint16_t pointer_tag, Directory dir) {
  const Entry* pointer = Find(kMain, pointer_tag);
  if (pointer == nullptr || (pointer->type != kLong && pointer->type != kIfd) || pointer->count < 1) {
    return;
  }
  std::uint32_t ignored = 0;
  ReadDirectory(U32(pointer->value_offset), dir, &ignored);
}

bool CTiffDirectories::ReadDirectory(std::uint32_t offset, Directory dir, std::uint32_t* next) {
  *next = 0;
  if (visited_.size() >= kMaxDirectories ||
      std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) {
    return false;
  }
  if (size_ < 2 || offset > size_ - 2) return false;
  visited_.push_back(offset);

  const std::size_t declared = U16(offset);
  const std::size_t first = std::size_t(offset) + 2;
  // A directory cut short by the end of the block keeps the entries that are whole.
  const std::size_t whole = (size_ - first) / kEntrySize;
  const std::size_t count = std::min({declared, whole, kMaxEntries});
  auto& list = entries_[dir];
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + i * kEntrySize;
    Entry entry;
    entry.tag = U16(at);
    entry.type = U16(at + 2);
    entry.count = U32(at + 4);
    const std::size_t type_size = TypeSize(entry.type);
    if (type_size == 0) continue;
    // At most 2^32 * 8, which fits 64 bits.
    const std::uint64_t total = std::uint64_t(entry.count) * type_size;
    if (total <= 4) {
      entry.value_offset = at + 8;
    } else {
      const std::uint32_t value_at = U32(at + 8);
      if (value_at > size_ || total > size_ - value_at) continue;
      entry.value_offset = value_at;
    }
    list.push_back(entry);
  }

  if (declared <= whole) {
    const std::size_t link = first + declared * kEntrySize;
    if (size_ - link >= 4) *next = U32(link);
  }
  return true;
}

const CTiffDirectories::Entry* CTiffDirectories::Find(Directory dir, std::uint16_t tag) const {
  for (const Entry& entry : entries_[dir]) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

bool CTiffDirectories::Value(const Entry& entry, PropVariant* value) const {
  *value = PropVariant{};
  const BYTE* p = data_ + entry.value_offset;
  if (entry.type == kAscii) {
    const BYTE* end = std::find(p, p + entry.count, BYTE(0));
    value->vt = VT_LPSTR;
    value->value = std::string(reinterpret_cast<const char*>(p), std::size_t(end - p));
    return true;
  }
  if (entry.type == kUndefined) {
    value->vt = VT_BLOB;
    value->value = std::vector<std::uint8_t>(p, p + entry.count);
    return true;
  }
  if (entry.count == 0 || entry.count > kMaxVectorElements) return false;

  const std::size_t step = TypeSize(entry.type);
  auto unsigned_at = [&](std::uint32_t i) -> std::uint64_t {
    const std::size_t at = entry.value_offset + std::size_t(i) * step;
    switch (entry.type) {
      case kByte:
        return data_[at];
      case kShort:
        return U16(at);
      case kRational:
        return std::uint64_t(U32(at)) | (std::uint64_t(U32(at + 4)) << 32);
      default:  // LONG, IFD
        return U32(at);
    }
  };
  auto signed_at = [&](std::uint32_t i) -> std::int64_t {
    const std::size_t at = entry.value_offset + std::size_t(i) * step;
    switch (entry.type) {
      case kSByte:
        return std::int8_t(data_[at]);
      case kSShort:
        return std::int16_t(U16(at));
      case kSRational:
        return std::int64_t(std::uint64_t(U32(at)) | (std::uint64_t(U32(at + 4)) << 32));
      default:  // SLONG
        return std::int32_t(U32(at));
    }
  };
  auto real_at = [&](std::uint32_t i) -> double {
    const std::size_t at = entry.value_offset + std::size_t(i) * step;
    if (entry.type == kFloat) {
      const std::uint32_t bits = U32(at);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    const std::uint64_t bits = big_endian_ ? (std::uint64_t(U32(at)) << 32) | U32(at + 4)
                                           : std::uint64_t(U32(at)) | (std::uint64_t(U32(at + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };

  std::uint16_t vt = VT_EMPTY;
  switch (entry.type) {
    case kByte: vt = VT_UI1; break;
    case kShort: vt = VT_UI2; break;
    case kLong:
    case kIfd: vt = VT_UI4; break;
    case kRational: vt = VT_UI8; break;
    case kSByte: vt = VT_I1; break;
    case kSShort: vt = VT_I2; break;
    case kSLong: vt = VT_I4; break;
    case kSRational: vt = VT_I8; break;
    case kFloat: vt = VT_R4; break;
    case kDouble: vt = VT_R8; break;
    default: return false;
  }
  const bool is_signed = vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_I8;
  const bool is_real = vt == VT_R4 || vt == VT_R8;
  const std::uint32_t n = entry.count;
  if (n == 1) {
    value->vt = vt;
    if (is_real) {
      value->value = real_at(0);
    } else if (is_signed) {
      value->value = signed_at(0);
    } else {
      value->value = unsigned_at(0);
    }
    return true;
  }
  value->vt = std::uint16_t(vt | VT_VECTOR);
  if (is_real) {
    std::vector<double> items(n);
    for (std::uint32_t i = 0; i < n; ++i) items[i] = real_at(i);
    value->value = std::move(items);
  } else if (is_signed) {
    std::vector<std::int64_t> items(n);
    for (std::uint32_t i = 0; i < n; ++i) items[i] = signed_at(i);
    value->value = std::move(items);
  } else {
    std::vector<std::uint64_t> items(n);
    for (std::uint32_t i = 0; i < n; ++i) items[i] = unsigned_at(i);
    value->value = std::move(items);
  }
  return true;
}

}  // namespace imaging
