// The orientation writers' parsing: the tag's place in a JPEG's APP1 block (in-place rewrite) and
// the tag set inside a copied EXIF block (saving).
#include "imaging/exif_reader.h"
#include "imaging/exif_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t offset = 0;
  bool big = false;
  if (imaging::FindJpegOrientationTag(data, size, &offset, &big) && offset + 2 > size) __builtin_trap();

  std::size_t exif = 0, length = 0;
  std::vector<BYTE> block(data, data + size);
  // A fresh vector rather than assign(): assign() would keep the larger buffer's spare capacity.
  if (imaging::FindJpegExif(data, size, &exif, &length) && exif + length <= size)
    block = std::vector<BYTE>(data + exif, data + exif + length);
  const std::vector<BYTE> before = block;
  if (!imaging::SetExifOrientation(block, 6) && block != before) __builtin_trap();
  return 0;
}
