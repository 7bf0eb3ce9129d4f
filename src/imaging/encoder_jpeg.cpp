// JPEG writer (libjpeg-turbo): the EXIF block as APP1 right after SOI, the colour profile as APP2.
#include "imaging/encoder.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace imaging {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void OnMessage(j_common_ptr) {}

// The largest payload one marker segment holds.
constexpr std::size_t kMaxSegment = 65533;

}  // namespace

HRESULT EncodeJpeg(const QImage& pixels, const EncoderOptions& options, int fd) {
  const int own = fd >= 0 ? ::dup(fd) : -1;
  FILE* file = own >= 0 ? ::fdopen(own, "wb") : nullptr;
  if (!file) {
    if (own >= 0) ::close(own);
    return E_FAIL;
  }

  // Kept outside the setjmp scope so nothing with a destructor is skipped by longjmp.
  std::vector<BYTE> app1;
  if (!options.exif.empty() && options.exif.size() + 6 <= kMaxSegment) {
    static const BYTE kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    app1.assign(kHeader, kHeader + 6);
    app1.insert(app1.end(), options.exif.begin(), options.exif.end());
  }
  const int quality = int(std::lround(std::fmin(std::fmax(options.quality, 0.0f), 1.0f) * 100));

  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.output_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return E_FAIL;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(pixels.width());
  cinfo.image_height = JDIMENSION(pixels.height());
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;  // the alpha byte is skipped
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // EXIF readers expect APP1 first; JFIF and EXIF headers are not written together.
  cinfo.write_JFIF_header = app1.empty() ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
  if (!options.icc.empty()) jpeg_write_icc_profile(&cinfo, options.icc.data(), unsigned(options.icc.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const bool ok = std::fflush(file) == 0 && !std::ferror(file);
  return (std::fclose(file) == 0 && ok) ? S_OK : E_FAIL;
}

}  // namespace imaging
