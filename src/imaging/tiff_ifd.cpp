#include "imaging/tiff_ifd.h"

#include <algorithm>
#include <array>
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


namespace {

// Reads a whole directory and the values it points at from a file; see GatherTiffMetadata.
class CMetadataGatherer {
 public:
  CMetadataGatherer(const TiffReadAt& read_at, std::uint64_t file_size, std::size_t max_bytes)
      : read_at_(read_at), file_size_(file_size), budget_(max_bytes) {}

  std::vector<BYTE> Gather() {
    BYTE header[8];
    if (file_size_ < 8 || !Read(0, header, 8)) return {};
    if (std::memcmp(header, "II*\0", 4) == 0) {
      big_endian_ = false;
    } else if (std::memcmp(header, "MM\0*", 4) == 0) {
      big_endian_ = true;
    } else {
      return {};
    }
    Directory& main = dirs_[CTiffDirectories::kMain];
    if (!ReadDirectory(U32(header + 4), &main)) return {};
    for (auto [tag, which] : {std::pair{CTiffDirectories::kExifPointerTag, CTiffDirectories::kExif},
                              std::pair{CTiffDirectories::kGpsPointerTag, CTiffDirectories::kGps}}) {
      if (const Field* pointer = FindPointer(main, tag)) ReadDirectory(PointerValue(*pointer), &dirs_[which]);
    }
    if (main.next != 0) ReadDirectory(main.next, &dirs_[CTiffDirectories::kThumb]);
    return Lay();
  }

 private:
  struct Field {
    BYTE raw[12];                // the entry as stored
    std::vector<BYTE> value;     // its value when stored elsewhere
    bool out_of_line = false;
  };
  struct Directory {
    bool present = false;
    std::vector<Field> fields;
    std::uint32_t next = 0;
    std::uint32_t new_offset = 0;
  };

  bool Read(std::uint64_t offset, void* data, std::size_t size) {
    if (offset > file_size_ || size > file_size_ - offset || size > budget_) return false;
    budget_ -= size;
    return read_at_(offset, data, size);
  }

  std::uint16_t U16(const BYTE* p) const {
    return big_endian_ ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8));
  }
  std::uint32_t U32(const BYTE* p) const {
    return big_endian_ ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                       : std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                             (std::uint32_t(p[3]) << 24);
  }
  void Put16(BYTE* p, std::uint16_t v) const {
    if (big_endian_) {
      p[0] = BYTE(v >> 8), p[1] = BYTE(v);
    } else {
      p[0] = BYTE(v), p[1] = BYTE(v >> 8);
    }
  }
  void Put32(BYTE* p, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) p[big_endian_ ? 3 - i : i] = BYTE(v >> (8 * i));
  }

  const Field* FindPointer(const Directory& dir, std::uint16_t tag) const {
    for (const Field& f : dir.fields) {
      const std::uint16_t type = U16(f.raw + 2);
      if (U16(f.raw) == tag && (type == 4 || type == 13) && U32(f.raw + 4) >= 1) return &f;
    }
    return nullptr;
  }
  std::uint32_t PointerValue(const Field& f) const { return f.out_of_line ? U32(f.value.data()) : U32(f.raw + 8); }

  // Same rules as CTiffDirectories: a directory once, entries of known types whose values lie in the file.
  bool ReadDirectory(std::uint32_t offset, Directory* dir) {
    if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) return false;
    visited_.push_back(offset);
    BYTE count_bytes[2];
    if (!Read(offset, count_bytes, 2)) return false;
    const std::size_t declared = U16(count_bytes);
    const std::uint64_t first = std::uint64_t(offset) + 2;
    const std::size_t whole = std::size_t((file_size_ - first) / kEntrySize);
    const std::size_t count = std::min({declared, whole, CTiffDirectories::kMaxEntries});
    std::vector<BYTE> entries(count * kEntrySize);
    if (!Read(first, entries.data(), entries.size())) return false;
    dir->present = true;
    for (std::size_t i = 0; i < count; ++i) {
      Field f;
      std::memcpy(f.raw, entries.data() + i * kEntrySize, kEntrySize);
      const std::size_t type_size = CTiffDirectories::TypeSize(U16(f.raw + 2));
      if (type_size == 0) continue;
      const std::uint64_t total = std::uint64_t(U32(f.raw + 4)) * type_size;
      if (total > 4) {
        // A value we cannot have (outside the file, or past what we read in all) leaves the entry out.
        const std::uint64_t value_at = U32(f.raw + 8);
        if (total > budget_ || value_at > file_size_ || total > file_size_ - value_at) continue;
        f.out_of_line = true;
        f.value.resize(std::size_t(total));
        if (!Read(value_at, f.value.data(), f.value.size())) continue;
      }
      dir->fields.push_back(std::move(f));
    }
    BYTE link[4];
    if (declared <= whole && Read(first + declared * kEntrySize, link, 4)) dir->next = U32(link);
    return true;
  }

  // Header, then each directory followed by its values, every offset rewritten to the new places.
  std::vector<BYTE> Lay() {
    std::uint64_t at = 8;
    for (Directory& dir : dirs_) {
      if (!dir.present) continue;
      dir.new_offset = std::uint32_t(at);
      at += 2 + dir.fields.size() * kEntrySize + 4;
      for (const Field& f : dir.fields) at += (f.value.size() + 1) & ~std::size_t(1);
    }
    std::vector<BYTE> out(at);
    std::memcpy(out.data(), big_endian_ ? "MM\0*" : "II*\0", 4);
    Put32(out.data() + 4, 8);
    auto where = [&](CTiffDirectories::Directory which) {
      // Past the end of the block: the reader will find nothing there.
      return dirs_[which].present ? dirs_[which].new_offset : std::uint32_t(0xFFFFFFFFu);
    };
    for (int d = 0; d < CTiffDirectories::kDirectoryCount; ++d) {
      Directory& dir = dirs_[d];
      if (!dir.present) continue;
      BYTE* p = out.data() + dir.new_offset;
      Put16(p, std::uint16_t(dir.fields.size()));
      std::size_t value_at = dir.new_offset + 2 + dir.fields.size() * kEntrySize + 4;
      for (std::size_t i = 0; i < dir.fields.size(); ++i) {
        Field& f = dir.fields[i];
        BYTE* e = p + 2 + i * kEntrySize;
        const std::uint16_t tag = U16(f.raw);
        if (d == CTiffDirectories::kMain && (tag == CTiffDirectories::kExifPointerTag ||
                                             tag == CTiffDirectories::kGpsPointerTag) &&
            &f == FindPointer(dir, tag)) {
          const std::uint32_t target =
              where(tag == CTiffDirectories::kExifPointerTag ? CTiffDirectories::kExif : CTiffDirectories::kGps);
          Put32(f.out_of_line ? f.value.data() : f.raw + 8, target);
        }
        std::memcpy(e, f.raw, kEntrySize);
        if (f.out_of_line) {
          Put32(e + 8, std::uint32_t(value_at));
          std::memcpy(out.data() + value_at, f.value.data(), f.value.size());
          value_at += (f.value.size() + 1) & ~std::size_t(1);
        }
      }
      const bool main = d == CTiffDirectories::kMain;
      Put32(p + 2 + dir.fields.size() * kEntrySize, main && dir.next ? where(CTiffDirectories::kThumb) : 0);
    }
    return out;
  }

  const TiffReadAt& read_at_;
  std::uint64_t file_size_;
  std::size_t budget_;
  bool big_endian_ = false;
  std::array<Directory, CTiffDirectories::kDirectoryCount> dirs_;
  std::vector<std::uint32_t> visited_;
};

}  // namespace

std::vector<BYTE> GatherTiffMetadata(const TiffReadAt& read_at, std::uint64_t file_size, std::size_t max_bytes) {
  return CMetadataGatherer(read_at, file_size, max_bytes).Gather();
}

}  // namespace imaging
