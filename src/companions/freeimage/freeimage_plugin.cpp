// FreeImage.so: the decoder plug-in module of the third stage, on the system's FreeImage library.
// It reads what neither our decoders nor Qt's plug-ins read (PSD, DDS, EXR, HDR, PFM, PCX, JPEG
// 2000, ...) and hands the picture over as straight BGRA. Pictures of floating-point samples (HDR,
// EXR, PFM) are linear light: clamped to [0, 1] and encoded as sRGB.
#include "image/decoder_plugin.h"

#include <FreeImage.h>

#include <QString>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Serves pixels already converted to top-down straight BGRA, four bytes each and width times
// height of them, through the IBitmapSource interface.
class PluginBitmap : public imaging::IBitmapSource {
 public:
  PluginBitmap(UINT width, UINT height, double dpi_x, double dpi_y, std::vector<BYTE> pixels)
      : width_(width), height_(height), dpi_x_(dpi_x), dpi_y_(dpi_y), pixels_(std::move(pixels)) {}

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (!width || !height) return E_INVALIDARG;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT GetPixelFormat(imaging::PixelFormat* format) override {
    if (!format) return E_INVALIDARG;
    *format = imaging::PixelFormat::BGRA32;
    return S_OK;
  }
  HRESULT GetResolution(double* dpi_x, double* dpi_y) override {
    if (!dpi_x || !dpi_y) return E_INVALIDARG;
    *dpi_x = dpi_x_;
    *dpi_y = dpi_y_;
    return S_OK;
  }
  // A null rc means the whole picture.
  HRESULT CopyPixels(const imaging::WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) override {
    const imaging::WICRect all{0, 0, int(width_), int(height_)};
    const imaging::WICRect r = rc ? *rc : all;
    // Right and bottom edges are summed in 64 bits, so a huge X plus Width cannot wrap past the
    // check.
    if (!buffer || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || std::uint64_t(r.X) + UINT(r.Width) > width_ ||
        std::uint64_t(r.Y) + UINT(r.Height) > height_) {
      return E_INVALIDARG;
    }
    const std::uint64_t row = std::uint64_t(r.Width) * 4;
    // The buffer needs Height - 1 full strides plus one row: Width 10, Height 3 and stride 48 need
    // 48 * 2 + 40 = 136 bytes.
    if (stride < row || std::uint64_t(stride) * UINT(r.Height - 1) + row > buffer_size) return E_INVALIDARG;
    for (int y = 0; y < r.Height; ++y) {
      // Source offset is ((Y + y) * width + X) * 4 into the tightly packed rows.
      std::memcpy(buffer + std::size_t(y) * stride, &pixels_[(std::size_t(r.Y + y) * width_ + std::size_t(r.X)) * 4],
                  std::size_t(row));
    }
    return S_OK;
  }

 private:
  UINT width_, height_;
  double dpi_x_, dpi_y_;
  std::vector<BYTE> pixels_;
};

// Used by DibPtr so every early return unloads the FreeImage bitmaps it holds.
struct DibCloser {
  void operator()(FIBITMAP* dib) const {
    if (dib) FreeImage_Unload(dib);
  }
};
using DibPtr = std::unique_ptr<FIBITMAP, DibCloser>;

// Installed as FreeImage's message handler; messages are discarded.
void Quiet(FREE_IMAGE_FORMAT, const char*) {}

// The sRGB transfer function: linear 0.5 gives 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354, times 255
// rounds to 188.
BYTE ToSrgb(float linear) {
  if (!(linear > 0.0f)) return 0;  // NaN too
  if (linear >= 1.0f) return 255;
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(double(linear), 1 / 2.4) - 0.055;
  return BYTE(std::lround(v * 255));
}

bool IsFloat(FREE_IMAGE_TYPE type) { return type == FIT_FLOAT || type == FIT_RGBF || type == FIT_RGBAF; }

// Rows top down, straight BGRA.
bool Pixels(FIBITMAP* dib, std::vector<BYTE>* out) {
  // The output is zero-filled to width * height * 4 bytes before any row is written.
  const UINT width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
  out->assign(std::size_t(width) * height * 4, 0);
  if (IsFloat(FreeImage_GetImageType(dib))) {
    // Grey, RGB and RGBA floats all become RGBAF, so one loop handles them.
    DibPtr rgbaf(FreeImage_ConvertToRGBAF(dib));
    if (!rgbaf) return false;
    for (UINT y = 0; y < height; ++y) {
      // FreeImage keeps scanline 0 at the bottom, so output row y reads scanline height - 1 - y.
      const auto* in = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(rgbaf.get(), int(height - 1 - y)));
      BYTE* row = out->data() + std::size_t(y) * width * 4;
      for (UINT x = 0; x < width; ++x) {
        row[x * 4 + 0] = ToSrgb(in[x].blue);
        row[x * 4 + 1] = ToSrgb(in[x].green);
        row[x * 4 + 2] = ToSrgb(in[x].red);
        const float a = in[x].alpha;
        // Alpha is scaled linearly, not gamma-encoded; NaN and negatives give 0.
        row[x * 4 + 3] = !(a > 0.0f) ? 0 : a >= 1.0f ? 255 : BYTE(std::lround(a * 255));
      }
    }
    return true;
  }
  DibPtr standard;
  FIBITMAP* source = dib;
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
  if (type != FIT_BITMAP && type != FIT_RGB16 && type != FIT_RGBA16) {
    // Single samples of other types (16-bit grey, integers, doubles): scaled into 8 bits.
    standard.reset(FreeImage_ConvertToStandardType(dib, TRUE));
    if (!standard) return false;
    source = standard.get();
  }
  // 16-bit colour converts here directly.
  DibPtr bgra(FreeImage_ConvertTo32Bits(source));
  // The size must survive conversion before rows of the original dimensions are copied into out.
  if (!bgra || FreeImage_GetWidth(bgra.get()) != width || FreeImage_GetHeight(bgra.get()) != height) return false;
  for (UINT y = 0; y < height; ++y) {
    const BYTE* in = FreeImage_GetScanLine(bgra.get(), int(height - 1 - y));
    BYTE* row = out->data() + std::size_t(y) * width * 4;
    for (UINT x = 0; x < width; ++x) {
      // The FI_RGBA_* offsets give each channel's byte position in FreeImage's 32-bit pixels.
      row[x * 4 + 0] = in[x * 4 + FI_RGBA_BLUE];
      row[x * 4 + 1] = in[x * 4 + FI_RGBA_GREEN];
      row[x * 4 + 2] = in[x * 4 + FI_RGBA_RED];
      row[x * 4 + 3] = in[x * 4 + FI_RGBA_ALPHA];
    }
  }
  return true;
}

bool AcceptableSize(UINT width, UINT height) {
  // The product is taken in 64 bits: 70000 by 70000 is 4.9 billion pixels, which would overflow 32
  // bits.
  return width > 0 && height > 0 && std::uint64_t(width) * height <= imaging::ImagingFactory::MaxPixels();
}

imaging::IBitmapSource* Load(const char16_t* path) {
  if (!path) return nullptr;
  // FreeImage's file functions take char paths, so the name is converted to the local 8-bit
  // encoding.
  const QByteArray name = QString::fromUtf16(path).toLocal8Bit();
  FreeImage_SetOutputMessage(Quiet);
  // The file's content is tried first, the extension only when the content names no format.
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(name.constData());
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) return nullptr;
  // The size first where the format can tell it without decoding, so that a huge picture costs nothing.
  if (FreeImage_FIFSupportsNoPixels(fif)) {
    DibPtr header(FreeImage_Load(fif, name.constData(), FIF_LOAD_NOPIXELS));
    if (!header || !AcceptableSize(FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()))) return nullptr;
  }
  // This second load decodes the pixels; the earlier one read only the header.
  DibPtr dib(FreeImage_Load(fif, name.constData(), 0));
  if (!dib || !FreeImage_HasPixels(dib.get())) return nullptr;
  // FreeImage reads PFM rows top first, though the format stores the bottom row first.
  if (fif == FIF_PFM && !FreeImage_FlipVertical(dib.get())) return nullptr;
  const UINT width = FreeImage_GetWidth(dib.get()), height = FreeImage_GetHeight(dib.get());
  // Checked again because formats without header-only loading reach here unchecked.
  if (!AcceptableSize(width, height)) return nullptr;
  std::vector<BYTE> pixels;
  if (!Pixels(dib.get(), &pixels)) return nullptr;
  // Dots per metre times 0.0254 gives dots per inch: 2835 becomes about 72.
  const double dpi_x = FreeImage_GetDotsPerMeterX(dib.get()) * 0.0254, dpi_y = FreeImage_GetDotsPerMeterY(dib.get()) * 0.0254;
  // Values of 1 or below mean no resolution was stored, and 96 is used. The caller receives the
  // new object.
  return new PluginBitmap(width, height, dpi_x > 1 ? dpi_x : 96.0, dpi_y > 1 ? dpi_y : 96.0, std::move(pixels));
}

}  // namespace

// Exported with C linkage as the plug-in's entry point; the factory argument is not used.
extern "C" __attribute__((visibility("default"))) imaging::IBitmapSource* load_image(const char16_t* path,
                                                                                     imaging::ImagingFactory*) {
  // No exception crosses the C boundary; any failure returns null, like an unreadable file.
  try {
    return Load(path);
  } catch (...) {
    return nullptr;
  }
}
