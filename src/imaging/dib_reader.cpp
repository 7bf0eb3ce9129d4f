#include "imaging/dib_reader.h"

#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace imaging {
namespace {

constexpr UINT kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

UINT U16(const BYTE* p) { return UINT(p[0] | (p[1] << 8)); }
UINT U32(const BYTE* p) { return UINT(p[0]) | (UINT(p[1]) << 8) | (UINT(p[2]) << 16) | (UINT(p[3]) << 24); }
LONG S32(const BYTE* p) { return LONG(U32(p)); }

// Past this many pixels an RLE picture must paint at least 1 in kMinPaintedShare of its canvas: a few
// bytes of runs must not make us allocate and clear gigabytes.
constexpr std::uint64_t kSparseRleArea = std::uint64_t(1) << 24;
constexpr std::uint64_t kMinPaintedShare = 256;

// Walks RLE4 or RLE8 data, calling paint(x, y, index) for every pixel it sets inside the picture;
// returns how many. The work follows the data, whatever size the header declares. A stream cut
// short ends the walk: what it painted stays.
template <typename Paint>
std::uint64_t WalkRle(const BYTE* data, std::size_t available, bool four, UINT width, UINT height, Paint paint) {
  std::uint64_t painted = 0, x = 0, y = 0;
  auto run = [&](std::uint64_t n, auto index_of) {
    for (std::uint64_t k = 0; k < n && x + k < width && y < height; ++k) {
      paint(UINT(x + k), UINT(y), index_of(UINT(k)));
      ++painted;
    }
    x += n;
  };
  std::size_t i = 0;
  while (i + 1 < available && y < height) {
    const BYTE count = data[i], value = data[i + 1];
    i += 2;
    if (count) {
      run(count, [&](UINT k) -> UINT { return four ? ((k & 1) ? value & 0x0F : value >> 4) : value; });
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (i + 1 >= available) break;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      if (i + bytes > available) break;
      const BYTE* literal = data + i;
      run(value, [&](UINT k) -> UINT {
        return four ? ((k & 1) ? literal[k / 2] & 0x0F : literal[k / 2] >> 4) : literal[k];
      });
      i += (bytes + 1) & ~std::size_t(1);
    }
  }
  return painted;
}

struct Channel {
  UINT mask = 0;
  int shift = 0;
  UINT max = 0;
  BYTE Get(UINT v, BYTE fallback) const {
    if (!mask) return fallback;
    return BYTE((((v & mask) >> shift) * 255 + max / 2) / max);
  }
  static Channel Of(UINT mask) {
    Channel c;
    if (!mask) return c;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
    return c;
  }
};

}  // namespace

bool ReadDibHeader(const BYTE* dib, std::size_t size, bool icon, DibHeader* h) {
  if (size < 12) return false;
  h->header_size = U32(dib);
  std::int64_t width = 0, height = 0;
  if (h->header_size == 12) {  // OS/2 1.x core header
    width = U16(dib + 4);
    height = std::int16_t(U16(dib + 6));
    h->bit_count = U16(dib + 10);
  } else if (h->header_size >= 16 && h->header_size <= size && h->header_size <= 1024) {
    // OS/2 2.x headers may stop after any field. One that stops inside a field, or just before the
    // colour count (which decides where the pixels start), is no writer's: refuse it rather than guess.
    if (h->header_size % 4 != 0 || h->header_size == 32) return false;
    width = S32(dib + 4);
    height = S32(dib + 8);
    h->bit_count = U16(dib + 14);
    // Each field is read only where the header holds all of it.
    if (h->header_size >= 20) h->compression = U32(dib + 16);
    if (h->header_size >= 36) h->colors_used = U32(dib + 32);
    if (h->header_size >= 32) {
      const LONG xm = S32(dib + 24), ym = S32(dib + 28);
      if (xm > 0 && ym > 0) {
        h->dpi_x = xm * 0.0254;
        h->dpi_y = ym * 0.0254;
      }
    }
    // An OS/2 2.x header uses 3 for Huffman and 4 for RLE24; neither is something we read.
    if (h->header_size == 64 || h->header_size == 16) {
      if (h->compression == 3 || h->compression == 4) return false;
    }
    if (h->header_size >= 124 && U32(dib + 56) == 0x4D424544 /* 'MBED' */) {
      const std::uint64_t off = U32(dib + 112), len = U32(dib + 116);
      if (len > 0 && off + len <= size) h->icc.assign(dib + off, dib + off + len);
    }
  } else {
    return false;
  }
  if (width <= 0 || height == 0) return false;
  h->top_down = height < 0;
  height = height < 0 ? -height : height;
  if (icon) height /= 2;
  h->width = UINT(width);
  h->height = UINT(height);
  switch (h->bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  switch (h->compression) {
    case kRgb: break;
    case kRle8: if (h->bit_count != 8) return false; break;
    case kRle4: if (h->bit_count != 4) return false; break;
    case kBitFields: case kAlphaBitFields: if (h->bit_count != 16 && h->bit_count != 32) return false; break;
    default: return false;  // JPEG and PNG inside BMP are left alone
  }
  return IsAcceptableSize(h->width, h->height);
}

HRESULT DecodeDib(const BYTE* dib, std::size_t size, std::size_t pixel_offset, bool icon, QImage* out) {
  DibHeader h;
  if (!ReadDibHeader(dib, size, icon, &h)) return WINCODEC_ERR_BADHEADER;
  const bool core = h.header_size == 12;
  std::size_t palette_at = h.header_size;

  // Bit fields: after a 40-byte header as three (four) masks, or inside larger headers.
  Channel r, g, b, a;
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    const std::size_t at = h.header_size >= 52 ? 40 : h.header_size;
    const std::size_t n = h.compression == kAlphaBitFields ? 4 : 3;
    if (at + n * 4 > size) return WINCODEC_ERR_BADHEADER;
    r = Channel::Of(U32(dib + at));
    g = Channel::Of(U32(dib + at + 4));
    b = Channel::Of(U32(dib + at + 8));
    if (n == 4 || h.header_size >= 56) a = Channel::Of(U32(dib + (n == 4 ? at + 12 : 52)));
    if (h.header_size == 40) palette_at += n * 4;
  } else if (h.bit_count == 16) {
    r = Channel::Of(0x7C00);
    g = Channel::Of(0x03E0);
    b = Channel::Of(0x001F);
  } else if (h.bit_count == 32) {
    r = Channel::Of(0x00FF0000);
    g = Channel::Of(0x0000FF00);
    b = Channel::Of(0x000000FF);
    if (icon) a = Channel::Of(0xFF000000);
  }

  std::vector<QRgb> palette;
  if (h.bit_count <= 8) {
    const std::size_t max_colors = std::size_t(1) << h.bit_count;
    std::size_t count = h.colors_used ? std::min<std::size_t>(h.colors_used, 256) : max_colors;
    const std::size_t entry = core ? 3 : 4;
    if (palette_at > size) return WINCODEC_ERR_BADHEADER;
    count = std::min(count, (size - palette_at) / entry);
    palette.assign(256, qRgb(0, 0, 0));
    for (std::size_t i = 0; i < count; ++i) {
      const BYTE* e = dib + palette_at + i * entry;
      palette[i] = qRgb(e[2], e[1], e[0]);
    }
    if (!pixel_offset) pixel_offset = palette_at + (h.colors_used ? std::min<std::size_t>(h.colors_used, 256) : max_colors) * entry;
  } else if (!pixel_offset) {
    pixel_offset = palette_at;
  }
  if (pixel_offset > size) return WINCODEC_ERR_BADIMAGE;

  const BYTE* pixels = dib + pixel_offset;
  const std::size_t available = size - pixel_offset;
  QImage image;
  auto row_of = [&](UINT stored_row) {
    return reinterpret_cast<QRgb*>(image.scanLine(int(h.top_down ? stored_row : h.height - 1 - stored_row)));
  };

  if (h.compression == kRle8 || h.compression == kRle4) {
    // A first walk counts what the data paints, before anything the size of the canvas is made.
    const bool four = h.compression == kRle4;
    const std::uint64_t area = std::uint64_t(h.width) * h.height;
    const std::uint64_t painted = WalkRle(pixels, available, four, h.width, h.height, [](UINT, UINT, UINT) {});
    if (area > kSparseRleArea && painted < area / kMinPaintedShare) return WINCODEC_ERR_BADIMAGE;
    HRESULT hr = AllocateImage(h.width, h.height, QImage::Format_ARGB32, &image);
    if (FAILED(hr)) return hr;
    image.fill(Qt::transparent);  // what the runs skip
    WalkRle(pixels, available, four, h.width, h.height,
            [&](UINT x, UINT y, UINT index) { row_of(y)[x] = palette[index & 0xFF]; });
    *out = std::move(image);
    return S_OK;
  }

  // The rows must be there before the canvas is made. A file short of less than a row (writers that
  // drop the last row's padding, a copy cut a few bytes early) keeps what it has, the rest black.
  const std::uint64_t stride = (std::uint64_t(h.bit_count) * h.width + 31) / 32 * 4;
  const std::uint64_t needed = stride * h.height;
  if (needed > available && needed - available >= stride) return WINCODEC_ERR_BADIMAGE;
  HRESULT hr = AllocateImage(h.width, h.height, QImage::Format_ARGB32, &image);
  if (FAILED(hr)) return hr;
  image.fill(qRgba(0, 0, 0, 255));
  bool any_alpha = false;
  for (UINT y = 0; y < h.height; ++y) {
    const BYTE* s = pixels + stride * y;
    QRgb* d = row_of(y);
    const std::uint64_t present = std::min<std::uint64_t>(stride, available - stride * y);
    const UINT columns = UINT(std::min<std::uint64_t>(h.width, present * 8 / h.bit_count));
    for (UINT x = 0; x < columns; ++x) {
      switch (h.bit_count) {
        case 1: d[x] = palette[(s[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: d[x] = palette[(s[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F]; break;
        case 8: d[x] = palette[s[x]]; break;
        case 24: d[x] = qRgb(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
        case 16: {
          const UINT v = U16(s + 2 * x);
          d[x] = qRgba(r.Get(v, 0), g.Get(v, 0), b.Get(v, 0), a.Get(v, 255));
          any_alpha |= a.mask && (v & a.mask);
          break;
        }
        case 32: {
          const UINT v = U32(s + 4 * x);
          d[x] = qRgba(r.Get(v, 0), g.Get(v, 0), b.Get(v, 0), a.Get(v, 255));
          any_alpha |= a.mask && (v & a.mask);
          break;
        }
      }
    }
  }
  // An alpha channel that is zero everywhere is a writer that meant "no alpha".
  if (a.mask && !any_alpha) {
    for (int y = 0; y < image.height(); ++y) {
      auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) d[x] |= 0xFF000000u;
    }
  }
  if (icon && (h.bit_count < 32 || !any_alpha)) {
    const std::uint64_t mask_stride = (std::uint64_t(h.width) + 31) / 32 * 4;
    const std::uint64_t mask_at = stride * h.height;
    if (mask_at + mask_stride * h.height <= available) {
      for (UINT y = 0; y < h.height; ++y) {
        const BYTE* m = pixels + mask_at + mask_stride * y;
        QRgb* d = row_of(y);
        for (UINT x = 0; x < h.width; ++x) {
          if ((m[x / 8] >> (7 - x % 8)) & 1) d[x] = 0;
        }
      }
    }
  }
  *out = std::move(image);
  return S_OK;
}

}  // namespace imaging
