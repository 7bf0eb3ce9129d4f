#include "imaging/decoder_png.h"

#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

#include <csetjmp>
#include <vector>

#include <png.h>

namespace imaging {
namespace {

void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}

void ReadFn(png_structp png, png_bytep data, png_size_t length) {
  auto* reader = static_cast<CByteReader*>(png_get_io_ptr(png));
  if (reader->Read(data, std::int64_t(length)) != std::int64_t(length)) png_error(png, "truncated");
}

// One libpng reader; everything with a destructor lives here, outside the setjmp functions.
struct Session {
  std::unique_ptr<CByteReader> reader;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;

  ~Session() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }

  bool Open(const ByteSourcePtr& bytes) {
    reader = bytes->Open();
    if (!reader) return false;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!png) return false;
    info = png_create_info_struct(png);
    if (!info) return false;
    png_set_read_fn(png, reader.get(), ReadFn);
    return true;
  }
};

bool ReadInfo(Session& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_info(s.png, s.info);
  return true;
}

// Everything becomes 8-bit B, G, R, A.
bool SetTransforms(Session& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_expand(s.png);
  png_set_scale_16(s.png);
  png_set_gray_to_rgb(s.png);
  png_set_bgr(s.png);
  png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  return png_get_rowbytes(s.png, s.info) == std::size_t(png_get_image_width(s.png, s.info)) * 4;
}

bool ReadImage(Session& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_image(s.png, s.rows.data());
  return true;
}

class CPngFrame : public CFrameDecode {
 public:
  CPngFrame(FrameInfo info, ByteSourcePtr bytes) : CFrameDecode(std::move(info)), bytes_(std::move(bytes)) {}

  HRESULT Render(QImage* out) override {
    Session s;
    if (!s.Open(bytes_)) return E_FAIL;
    if (!ReadInfo(s)) return WINCODEC_ERR_BADHEADER;
    if (png_get_image_width(s.png, s.info) != info_.width || png_get_image_height(s.png, s.info) != info_.height) {
      return WINCODEC_ERR_BADIMAGE;
    }
    if (!SetTransforms(s)) return WINCODEC_ERR_BADIMAGE;
    QImage image;
    HRESULT hr = AllocateImage(info_.width, info_.height, QImage::Format_ARGB32, &image);
    if (FAILED(hr)) return hr;
    s.rows.resize(info_.height);
    for (UINT y = 0; y < info_.height; ++y) s.rows[y] = image.scanLine(int(y));
    if (!ReadImage(s)) return WINCODEC_ERR_BADIMAGE;
    *out = std::move(image);
    return S_OK;
  }

 private:
  ByteSourcePtr bytes_;
};

HRESULT ReadPngInfo(const ByteSourcePtr& bytes, FrameInfo* info) {
  Session s;
  if (!s.Open(bytes)) return E_FAIL;
  if (!ReadInfo(s)) return WINCODEC_ERR_BADHEADER;
  info->width = png_get_image_width(s.png, s.info);
  info->height = png_get_image_height(s.png, s.info);
  if (!IsAcceptableSize(info->width, info->height)) return WINCODEC_ERR_VALUEOUTOFRANGE;
  info->format = PixelFormat::BGRA32;

  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(s.png, s.info, &name, &compression, &profile, &length) && profile && length > 0) {
    info->icc_profiles.emplace_back(profile, profile + length);
  }
#ifdef PNG_eXIf_SUPPORTED
  png_bytep exif = nullptr;
  png_uint_32 exif_length = 0;
  if (png_get_eXIf_1(s.png, s.info, &exif_length, &exif) && exif && exif_length > 0) {
    info->exif.assign(exif, exif + exif_length);
  }
#endif
  png_uint_32 res_x = 0, res_y = 0;
  int unit = 0;
  if (png_get_pHYs(s.png, s.info, &res_x, &res_y, &unit) && unit == PNG_RESOLUTION_METER && res_x && res_y) {
    info->dpi_x = res_x * 0.0254;
    info->dpi_y = res_y * 0.0254;
  } else {
    ResolutionFromExif(info->exif, &info->dpi_x, &info->dpi_y);
  }
  return S_OK;
}

}  // namespace

HRESULT CreatePngDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    FrameInfo info;
    HRESULT hr = ReadPngInfo(bytes, &info);
    if (FAILED(hr)) return hr;
    std::vector<BitmapFrameDecodePtr> frames{std::make_shared<CPngFrame>(std::move(info), bytes)};
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Png, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
