// A decoder plug-in for tests: reads "VTP1", width and height (32-bit little-endian), then
// width * height straight BGRA pixels. Anything else is refused with null.
#include "image/decoder_plugin.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PluginSource : public imaging::IBitmapSource {
 public:
  PluginSource(UINT width, UINT height, std::vector<BYTE> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  HRESULT GetSize(UINT* w, UINT* h) override { *w = width_; *h = height_; return S_OK; }
  HRESULT GetPixelFormat(imaging::PixelFormat* f) override { *f = imaging::PixelFormat::BGRA32; return S_OK; }
  HRESULT GetResolution(double* x, double* y) override { *x = *y = 96; return S_OK; }
  HRESULT CopyPixels(const imaging::WICRect* rc, UINT stride, UINT size, BYTE* buffer) override {
    const imaging::WICRect all{0, 0, int(width_), int(height_)};
    const imaging::WICRect r = rc ? *rc : all;
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || UINT(r.X + r.Width) > width_ ||
        UINT(r.Y + r.Height) > height_)
      return E_INVALIDARG;
    const UINT row = UINT(r.Width) * 4;
    if (stride < row || std::uint64_t(stride) * (r.Height - 1) + row > size) return E_INVALIDARG;
    for (int y = 0; y < r.Height; ++y)
      std::memcpy(buffer + std::size_t(y) * stride, &pixels_[(std::size_t(r.Y + y) * width_ + r.X) * 4], row);
    return S_OK;
  }

 private:
  UINT width_, height_;
  std::vector<BYTE> pixels_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) imaging::IBitmapSource* load_image(const char16_t* path,
                                                                                     imaging::ImagingFactory*) {
  std::string narrow;
  for (const char16_t* p = path; p && *p; ++p) narrow.push_back(char(*p));  // tests use ASCII paths
  std::FILE* file = std::fopen(narrow.c_str(), "rb");
  if (!file) return nullptr;
  char magic[4] = {};
  std::uint32_t size[2] = {};
  std::vector<BYTE> pixels;
  bool ok = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "VTP1", 4) == 0 &&
            std::fread(size, 4, 2, file) == 2 && size[0] > 0 && size[1] > 0 && size[0] <= 4096 && size[1] <= 4096;
  if (ok) {
    pixels.resize(std::size_t(size[0]) * size[1] * 4);
    ok = std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
  }
  std::fclose(file);
  return ok ? new PluginSource(size[0], size[1], std::move(pixels)) : nullptr;
}
