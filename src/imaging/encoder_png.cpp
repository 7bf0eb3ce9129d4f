// PNG writer (libpng): iCCP for the colour profile, eXIf for the EXIF block.
#include "imaging/encoder.h"

#include <csetjmp>
#include <cstdio>

#include <png.h>
#include <unistd.h>

namespace imaging {

namespace {

void OnWarning(png_structp, png_const_charp) {}
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool HasTransparency(const QImage& pixels) {
  for (int y = 0; y < pixels.height(); ++y) {
    const BYTE* p = pixels.constScanLine(y);
    for (int x = 0; x < pixels.width(); ++x)
      if (p[4 * x + 3] != 255) return true;
  }
  return false;
}

}  // namespace

HRESULT EncodePng(const QImage& pixels, const EncoderOptions& options, int fd) {
  const int own = fd >= 0 ? ::dup(fd) : -1;
  FILE* file = own >= 0 ? ::fdopen(own, "wb") : nullptr;
  if (!file) {
    if (own >= 0) ::close(own);
    return E_FAIL;
  }
  const bool alpha = HasTransparency(pixels);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return E_FAIL;
  }
  // A profile libpng finds questionable is still written rather than failing the save.
  png_set_benign_errors(png, 1);
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(pixels.width()), png_uint_32(pixels.height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!options.icc.empty())
    png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, options.icc.data(),
                 png_uint_32(options.icc.size()));
#ifdef PNG_eXIf_SUPPORTED
  if (!options.exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(options.exif.size()), const_cast<png_bytep>(options.exif.data()));
#endif
  png_write_info(png, info);
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
  for (int y = 0; y < pixels.height(); ++y) png_write_row(png, pixels.constScanLine(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  const bool ok = std::fflush(file) == 0 && !std::ferror(file);
  return (std::fclose(file) == 0 && ok) ? S_OK : E_FAIL;
}

}  // namespace imaging
