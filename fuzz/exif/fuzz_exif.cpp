// Feeds bytes to the EXIF reader both as a JPEG (APP1 search, orientation offset) and as a bare
// TIFF structure, then asks for every value the metadata record reads.
#include "image/image_metadata.h"
#include "imaging/exif_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Exercise(const BYTE* data, std::size_t size, std::uint16_t extra_tag) {
  auto reader = imaging::CreateExifQueryReader(data, size);
  if (!reader) return;
  ImageMetadata record;
  ReadMetadataValues(record, *reader);
  static const char* const kDirs[] = {"/app1/ifd/", "/app1/ifd/exif/", "/ifd/gps/", "/app1/thumb/"};
  static const int kTags[] = {1, 2, 3, 4, 256, 257, 271, 272, 274, 282, 513, 514, 34665, 34853, 33434, 42036};
  for (const char* dir : kDirs) {
    for (int tag : kTags) {
      imaging::PropVariant value;
      reader->GetMetadataByName(std::string(dir) + "{ushort=" + std::to_string(tag) + "}", &value);
    }
    imaging::PropVariant value;
    reader->GetMetadataByName(std::string(dir) + "{ushort=" + std::to_string(extra_tag) + "}", &value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t extra_tag = size >= 2 ? std::uint16_t(data[size - 1] | (data[size - 2] << 8)) : 0;
  Exercise(data, size, extra_tag);
  std::size_t offset = 0;
  std::size_t length = 0;
  if (imaging::FindJpegExif(data, size, &offset, &length)) {
    if (offset > size || length > size - offset) std::abort();
    // The block in a buffer of its own size, so that a read past the block is a read past the buffer.
    const std::vector<BYTE> block(data + offset, data + offset + length);
    Exercise(block.data(), block.size(), extra_tag);
  }
  std::size_t at = 0;
  bool big_endian = false;
  if (imaging::FindJpegOrientationTag(data, size, &at, &big_endian) && (at > size || size - at < 2)) {
    std::abort();
  }
  return 0;
}
