#pragma once
// A bounds-checked view of the image file directories of a TIFF structure (the body of an EXIF
// block). Values are turned into PropVariants only when asked for, so a large block costs little.
#include "basic_lib/win_types.h"
#include "imaging/propvariant.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace imaging {

class CTiffDirectories {
 public:
  enum Directory { kMain = 0, kExif, kGps, kThumb, kDirectoryCount };

  struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t value_offset = 0;  // where the value bytes start, within the block
  };

  // Tags of IFD0 that point at the sub-directories.
  static constexpr std::uint16_t kExifPointerTag = 34665;
  static constexpr std::uint16_t kGpsPointerTag = 34853;

  // Most entries a directory may have; real files use a few dozen.
  static constexpr std::size_t kMaxEntries = 1024;
  // Most elements a vector value may have; longer arrays are refused rather than expanded.
  static constexpr std::uint32_t kMaxVectorElements = 65536;

  // False when the bytes do not start with a TIFF header whose first directory can be read.
  // The block must outlive this object.
  bool Parse(const BYTE* data, std::size_t size);

  bool BigEndian() const { return big_endian_; }
  const Entry* Find(Directory dir, std::uint16_t tag) const;
  const std::vector<Entry>& Entries(Directory dir) const { return entries_[dir]; }
  // The entry's value typed as the metadata reader hands it out (integer vectors as uint64 or
  // int64 elements); false for a value without elements or too long to expand.
  bool Value(const Entry& entry, PropVariant* value) const;

  // Bytes per element of a TIFF field type, 0 for a type we do not know.
  static std::size_t TypeSize(std::uint16_t type);

 private:
  bool ReadDirectory(std::uint32_t offset, Directory dir, std::uint32_t* next);
  void ReadSubDirectory(std::uint16_t pointer_tag, Directory dir);
  std::uint16_t U16(std::size_t at) const;
  std::uint32_t U32(std::size_t at) const;

  const BYTE* data_ = nullptr;
  std::size_t size_ = 0;
  bool big_endian_ = false;
  std::array<std::vector<Entry>, kDirectoryCount> entries_;
  std::vector<std::uint32_t> visited_;  // directory offsets read so far, against loops
};

// Reads size bytes at offset of a file; false when they cannot all be read.
using TiffReadAt = std::function<bool(std::uint64_t offset, void* data, std::size_t size)>;

// The directories CTiffDirectories follows (IFD0, its EXIF and GPS directories, IFD1) of a TIFF file
// of file_size bytes, read where they lie with the values they point at, and laid out again as a
// compact TIFF structure in the file's byte order. Reads nothing else, and at most max_bytes in all;
// a value past that is left out. Empty when the file has no readable header or first directory.
std::vector<BYTE> GatherTiffMetadata(const TiffReadAt& read_at, std::uint64_t file_size, std::size_t max_bytes);

}  // namespace imaging
