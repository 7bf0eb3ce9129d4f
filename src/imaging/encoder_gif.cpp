// GIF writer (giflib). A picture of at most 255 colours keeps them exactly; others are mapped to a
// fixed 6 x 7 x 6 colour cube. Pixels with alpha below 128 become the transparent index.
#include "imaging/encoder.h"

#include <unordered_map>
#include <vector>

#include <gif_lib.h>
#include <unistd.h>

namespace imaging {

namespace {

constexpr int kPaletteSize = 256;
constexpr int kTransparent = 255;  // reserved index, used only when some pixel is transparent

struct Palette {
  GifColorType colors[kPaletteSize] = {};
  std::unordered_map<std::uint32_t, BYTE> exact;  // 0xRRGGBB -> index; empty: colour cube
};

std::uint32_t Rgb(const BYTE* p) { return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]; }
bool Clear(const BYTE* p) { return p[3] < 128; }

Palette BuildPalette(const QImage& pixels) {
  Palette palette;
  for (int y = 0; y < pixels.height(); ++y) {
    const BYTE* p = pixels.constScanLine(y);
    for (int x = 0; x < pixels.width(); ++x, p += 4) {
      if (Clear(p)) continue;
      const std::uint32_t rgb = Rgb(p);
      if (palette.exact.count(rgb)) continue;
      if (palette.exact.size() == kTransparent) {
        palette.exact.clear();
        goto cube;
      }
      const BYTE index = BYTE(palette.exact.size());
      palette.exact.emplace(rgb, index);
      palette.colors[index] = {BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb)};
    }
  }
  return palette;
cube:
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        palette.colors[(r * 7 + g) * 6 + b] = {BYTE(r * 255 / 5), BYTE(g * 255 / 6), BYTE(b * 255 / 5)};
  return palette;
}

BYTE IndexOf(const Palette& palette, const BYTE* p) {
  if (Clear(p)) return kTransparent;
  if (!palette.exact.empty()) return palette.exact.at(Rgb(p));
  const int r = (p[2] * 5 + 127) / 255, g = (p[1] * 6 + 127) / 255, b = (p[0] * 5 + 127) / 255;
  return BYTE((r * 7 + g) * 6 + b);
}

}  // namespace

HRESULT EncodeGif(const QImage& pixels, int fd) {
  bool transparent = false;
  for (int y = 0; y < pixels.height() && !transparent; ++y) {
    const BYTE* p = pixels.constScanLine(y);
    for (int x = 0; x < pixels.width(); ++x)
      if (Clear(p + 4 * x)) { transparent = true; break; }
  }
  if (pixels.width() > 65535 || pixels.height() > 65535) return E_INVALIDARG;
  const Palette palette = BuildPalette(pixels);

  int error = 0;
  // giflib closes its own copy of the descriptor with the file.
  const int own = fd >= 0 ? ::dup(fd) : -1;
  if (own < 0) return E_FAIL;
  GifFileType* gif = EGifOpenFileHandle(own, &error);
  if (!gif) {
    ::close(own);
    return E_FAIL;
  }
  ColorMapObject* map = GifMakeMapObject(kPaletteSize, palette.colors);
  bool ok = map != nullptr;
  if (ok) {
    EGifSetGifVersion(gif, true);
    ok = EGifPutScreenDesc(gif, pixels.width(), pixels.height(), 8, 0, map) == GIF_OK;
  }
  if (ok && transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = 0;
    gcb.TransparentColor = kTransparent;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, pixels.width(), pixels.height(), false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(std::size_t(pixels.width()));
  for (int y = 0; ok && y < pixels.height(); ++y) {
    const BYTE* p = pixels.constScanLine(y);
    for (int x = 0; x < pixels.width(); ++x) line[std::size_t(x)] = IndexOf(palette, p + 4 * x);
    ok = EGifPutLine(gif, line.data(), pixels.width()) == GIF_OK;
  }
  GifFreeMapObject(map);
  // EGifCloseFile writes the trailer and frees gif even when it fails.
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  return ok && closed ? S_OK : E_FAIL;
}

}  // namespace imaging
