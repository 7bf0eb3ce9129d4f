#include "imaging/png_rows.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>

namespace imaging {
namespace {

png_voidp LimitedMalloc(png_structp, png_alloc_size_t size) {
  return size <= kPngAllocationLimit ? std::malloc(size) : nullptr;
}

void LimitedFree(png_structp, png_voidp p) { std::free(p); }

}  // namespace

png_structp CreatePngReadStruct(png_error_ptr error, png_error_ptr warning) {
  return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, error, warning, nullptr, LimitedMalloc, LimitedFree);
}

bool SetBgraTransforms(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == std::size_t(png_get_image_width(png, info)) * 4;
}

bool ReadAllRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

}  // namespace imaging
