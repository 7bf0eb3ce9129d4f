// Bytes as a JPEG whose header libjpeg accepts, through the two-thread decode at 1/4 and 1/8 with
// the second thread started at several places; whenever it takes the picture, the pixels must be
// libjpeg's own.
#include "../../tests/imaging/libjpeg_reference.h"
#include "imaging/byte_source.h"
#include "imaging/jpeg_split.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace imaging;

namespace {

using libjpeg_reference::Header;

// Real pictures may be 1 Gpixel; the fuzzer's memory limit is smaller.
constexpr std::uint64_t kMaxPixels = 4u << 20;

bool ReadSmallHeader(const std::uint8_t* data, std::size_t size, Header* h) {
  return libjpeg_reference::ReadHeader(data, size, h) &&
         std::uint64_t(h->ci.image_width) * h->ci.image_height <= kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> exact(data, data + size);
  const QByteArray bytes = QByteArray::fromRawData(exact.data(), qsizetype(size));
  const auto* own = reinterpret_cast<const std::uint8_t*>(exact.data());
  for (const int denominator : {4, 8}) {
    for (const double at : {0.5, 0.1, 0.9}) {
      Header h;
      if (!ReadSmallHeader(own, size, &h) || !JpegSplitHandles(h.ci, denominator)) return 0;
      QImage split;
      if (!DecodeJpegSplit(h.ci, CByteSource::FromMemory(bytes), h.scan_offset, denominator, {true, at}, &split)) {
        continue;
      }
      Header r;
      QImage want;
      if (!ReadSmallHeader(own, size, &r) || !libjpeg_reference::Decode(&r, denominator, &want)) std::abort();
      if (split != want) std::abort();
    }
  }
  return 0;
}
