// Bytes as a JPEG whose header libjpeg accepts, through the two-thread decode at 1/4 and 1/8 with
// the second thread started at several places; whenever it takes the picture, the pixels must be
// libjpeg's own.
#include "imaging/byte_source.h"
#include "imaging/jpeg_split.h"

#include <QImage>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

using namespace imaging;

namespace {

struct JumpError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
void Jump(j_common_ptr c) { std::longjmp(reinterpret_cast<JumpError*>(c->err)->jump, 1); }
void Quiet(j_common_ptr) {}

constexpr std::uint64_t kMaxPixels = 4u << 20;

struct Decompressor {
  jpeg_decompress_struct ci{};
  JumpError err{};
  Decompressor() {
    ci.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Jump;
    err.pub.output_message = Quiet;
    jpeg_create_decompress(&ci);
  }
  ~Decompressor() { jpeg_destroy_decompress(&ci); }
};

bool Header(Decompressor& d, const std::uint8_t* data, std::size_t size, std::int64_t* scan) {
  if (setjmp(d.err.jump)) return false;
  jpeg_mem_src(&d.ci, data, (unsigned long)size);
  if (jpeg_read_header(&d.ci, TRUE) != JPEG_HEADER_OK) return false;
  if (std::uint64_t(d.ci.image_width) * d.ci.image_height > kMaxPixels) return false;
  *scan = d.ci.src->next_input_byte - data;
  return true;
}

bool Reference(Decompressor& d, int denominator, QImage* out) {
  if (setjmp(d.err.jump)) return false;
  d.ci.scale_num = 1;
  d.ci.scale_denom = unsigned(denominator);
  d.ci.out_color_space = JCS_EXT_BGRA;
  d.ci.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d.ci);
  *out = QImage(int(d.ci.output_width), int(d.ci.output_height), QImage::Format_RGB32);
  while (d.ci.output_scanline < d.ci.output_height) {
    JSAMPROW row = out->scanLine(int(d.ci.output_scanline));
    jpeg_read_scanlines(&d.ci, &row, 1);
  }
  // As the viewer does: what follows the scan is never read.
  jpeg_abort_decompress(&d.ci);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> exact(data, data + size);
  const QByteArray bytes = QByteArray::fromRawData(exact.data(), qsizetype(size));
  const auto* own = reinterpret_cast<const std::uint8_t*>(exact.data());
  for (const int denominator : {4, 8}) {
    for (const double at : {0.5, 0.1, 0.9}) {
      Decompressor d;
      std::int64_t scan = 0;
      if (!Header(d, own, size, &scan) || !JpegSplitHandles(d.ci, denominator)) return 0;
      QImage split;
      if (!DecodeJpegSplit(d.ci, CByteSource::FromMemory(bytes), scan, denominator, {true, at}, &split)) continue;
      Decompressor r;
      std::int64_t unused = 0;
      QImage want;
      if (!Header(r, own, size, &unused) || !Reference(r, denominator, &want)) std::abort();
      if (split != want) std::abort();
    }
  }
  return 0;
}
