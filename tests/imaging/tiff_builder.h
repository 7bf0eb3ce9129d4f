#pragma once
// Lays out small TIFF structures (IFD0, EXIF, GPS, IFD1) in either byte order for the reader's tests.
#include "basic_lib/win_types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_tiff {

enum Dir { kMain = 0, kExif, kGps, kThumb, kDirCount };

enum Type : std::uint16_t {
  kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6, kUndefined = 7,
  kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12,
};

inline std::uint64_t Rat(std::uint32_t num, std::uint32_t den) {
  return std::uint64_t(num) | (std::uint64_t(den) << 32);
}

class TiffBuilder {
 public:
  explicit TiffBuilder(bool big_endian) : big_endian_(big_endian) {}

  // Elements as the reader hands them out: rationals packed numerator low, float and double as bits.
  TiffBuilder& Field(Dir dir, std::uint16_t tag, std::uint16_t type, std::vector<std::uint64_t> elements) {
    Entry e{tag, type, std::uint32_t(elements.size()), {}, false, 0};
    for (std::uint64_t v : elements) PutElement(&e.bytes, type, v);
    dirs_[dir].push_back(std::move(e));
    return *this;
  }
  TiffBuilder& Ascii(Dir dir, std::uint16_t tag, const std::string& bytes) {
    Entry e{tag, kAscii, std::uint32_t(bytes.size()), std::vector<BYTE>(bytes.begin(), bytes.end()), false, 0};
    dirs_[dir].push_back(std::move(e));
    return *this;
  }
  TiffBuilder& Blob(Dir dir, std::uint16_t tag, const std::string& bytes) {
    Entry e{tag, kUndefined, std::uint32_t(bytes.size()), std::vector<BYTE>(bytes.begin(), bytes.end()), false, 0};
    dirs_[dir].push_back(std::move(e));
    return *this;
  }
  // An entry written as given: its count and its 4-byte value field (an offset or inline value).
  TiffBuilder& Raw(Dir dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field) {
    dirs_[dir].push_back(Entry{tag, type, count, {}, true, field});
    return *this;
  }
  // Value written into IFD0's "next directory" field instead of IFD1's offset.
  TiffBuilder& NextOfMain(std::uint32_t offset) {
    next_of_main_ = offset;
    has_next_of_main_ = true;
    return *this;
  }

  std::vector<BYTE> Build() {
    auto dirs = dirs_;
    auto has = [&](std::uint16_t tag) {
      return std::any_of(dirs[kMain].begin(), dirs[kMain].end(), [&](const Entry& e) { return e.tag == tag; });
    };
    if (!dirs[kExif].empty() && !has(34665)) dirs[kMain].push_back(Entry{34665, kLong, 1, {}, false, 0});
    if (!dirs[kGps].empty() && !has(34853)) dirs[kMain].push_back(Entry{34853, kLong, 1, {}, false, 0});
    std::uint32_t pos = 8;
    for (int d = 0; d < kDirCount; ++d) {
      std::stable_sort(dirs[d].begin(), dirs[d].end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
      offsets_[d] = 0;
      if (d != kMain && dirs[d].empty()) continue;
      offsets_[d] = pos;
      pos += std::uint32_t(2 + 12 * dirs[d].size() + 4);
    }
    std::vector<BYTE> out;
    const BYTE order = big_endian_ ? 'M' : 'I';
    out.push_back(order);
    out.push_back(order);
    Put(&out, 42, 2);
    Put(&out, 8, 4);
    std::vector<BYTE> data;
    for (int d = 0; d < kDirCount; ++d) {
      if (d != kMain && dirs[d].empty()) continue;
      Put(&out, dirs[d].size(), 2);
      for (Entry& e : dirs[d]) {
        if (!e.raw && e.bytes.empty() && (e.tag == 34665 || e.tag == 34853) && d == kMain) {
          Put(&e.bytes, offsets_[e.tag == 34665 ? kExif : kGps], 4);
        }
        Put(&out, e.tag, 2);
        Put(&out, e.type, 2);
        Put(&out, e.count, 4);
        if (e.raw) {
          Put(&out, e.field, 4);
        } else if (e.bytes.size() <= 4) {
          std::vector<BYTE> inline_value = e.bytes;
          inline_value.resize(4, 0);
          out.insert(out.end(), inline_value.begin(), inline_value.end());
        } else {
          Put(&out, pos + data.size(), 4);
          data.insert(data.end(), e.bytes.begin(), e.bytes.end());
          if (data.size() % 2) data.push_back(0);
        }
      }
      std::uint32_t next = 0;
      if (d == kMain) next = has_next_of_main_ ? next_of_main_ : offsets_[kThumb];
      Put(&out, next, 4);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

  // Where Build put each directory (0 for one it left out).
  std::uint32_t OffsetOf(Dir dir) const { return offsets_[dir]; }

  void Put(std::vector<BYTE>* out, std::uint64_t v, int bytes) const {
    for (int i = 0; i < bytes; ++i) {
      const int shift = big_endian_ ? 8 * (bytes - 1 - i) : 8 * i;
      out->push_back(BYTE(v >> shift));
    }
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<BYTE> bytes;
    bool raw;
    std::uint32_t field;
  };

  void PutElement(std::vector<BYTE>* out, std::uint16_t type, std::uint64_t v) const {
    switch (type) {
      case kByte: case kSByte: case kUndefined: case kAscii: Put(out, v, 1); break;
      case kShort: case kSShort: Put(out, v, 2); break;
      case kRational: case kSRational: Put(out, v & 0xFFFFFFFFu, 4); Put(out, v >> 32, 4); break;
      case kDouble: Put(out, v, 8); break;
      default: Put(out, v, 4); break;
    }
  }

  bool big_endian_;
  std::array<std::vector<Entry>, kDirCount> dirs_;
  std::array<std::uint32_t, kDirCount> offsets_{};
  std::uint32_t next_of_main_ = 0;
  bool has_next_of_main_ = false;
};

// A JPEG holding the block in an APP1 "Exif\0\0" segment, with a JFIF segment before it.
inline std::vector<BYTE> WrapInJpeg(const std::vector<BYTE>& tiff) {
  std::vector<BYTE> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x07, 'J', 'F', 'I', 'F', 0};
  const std::size_t length = tiff.size() + 8;
  jpeg.insert(jpeg.end(), {0xFF, 0xE1, BYTE(length >> 8), BYTE(length), 'E', 'x', 'i', 'f', 0, 0});
  jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
  return jpeg;
}

}  // namespace test_tiff
