#include "imaging/decoder_png.h"

#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"
#include "imaging/png_rows.h"
#include "imaging/png_fast.h"

#include <algorithm>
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
    png = CreatePngReadStruct(ErrorFn, WarningFn);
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

bool SetTransforms(Session& s) { return SetBgraTransforms(s.png, s.info); }

bool ReadImage(Session& s) { return ReadAllRows(s.png, s.rows.data()); }

bool ReadRow(Session& s, png_bytep row) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_row(s.png, row, nullptr);
  return true;
}

// The largest whole factor that still leaves at least min_width x min_height.
UINT ReductionFactor(UINT width, UINT height, UINT min_width, UINT min_height) {
  if (min_width == 0 || min_height == 0) return 1;
  const UINT fx = width / min_width, fy = height / min_height;
  UINT f = std::max(1u, std::min(fx, fy));
  // ceil(side / f) must not drop below the minimum.
  while (f > 1 && ((width + f - 1) / f < min_width || (height + f - 1) / f < min_height)) --f;
  return f;
}

// (v + n / 2) / n for v + n / 2 below 2^24, as a multiplication and a shift: with l = ceil(log2 n)
// and m = floor(2^(24 + l) / n) + 1, floor(u * m / 2^(24 + l)) = floor(u / n) for every u < 2^24.
class RoundedDivider {
 public:
  explicit RoundedDivider(std::uint32_t n) : half_(n / 2) {
    while ((std::uint64_t(1) << log2_) < n) ++log2_;
    multiplier_ = (std::uint64_t(1) << (24 + log2_)) / n + 1;
  }
  std::uint32_t operator()(std::uint32_t v) const {
    return std::uint32_t((std::uint64_t(v + half_) * multiplier_) >> (24 + log2_));
  }

 private:
  std::uint32_t half_;
  unsigned log2_ = 0;
  std::uint64_t multiplier_ = 0;
};

// Averages f x f blocks of straight BGRA rows into premultiplied pixels, one band of f rows at a
// time, so a picture far larger than its reduction is never held whole. opaque: every alpha is 255
// (no alpha channel, no transparent colour), so the weighting by alpha can be left out; the
// averages come out the same.
class CBoxReducer {
 public:
  CBoxReducer(UINT width, UINT factor, QImage* out, bool opaque)
      : width_(width),
        factor_(factor),
        out_(out),
        opaque_(opaque),
        columns_(opaque && factor <= kMaxColumnFactor ? std::size_t(width) * 4 : 0, 0),
        sums_(columns_.empty() ? std::size_t(out->width()) * 4 : 0, 0) {}

  void AddRow(const BYTE* row) {
    if (!columns_.empty()) {
      // Each byte onto its column's total: one pass the compiler turns into wide vector adds. The
      // blocks are summed across only once per band of rows.
      std::uint16_t* __restrict column = columns_.data();
      const BYTE* __restrict in = row;
      for (std::size_t i = 0, n = columns_.size(); i < n; ++i) column[i] = std::uint16_t(column[i] + in[i]);
      if (++rows_ == factor_) Flush();
      return;
    }
    std::uint64_t* sum = sums_.data();
    if (opaque_) {
      for (UINT x0 = 0; x0 < width_; x0 += factor_, sum += 4) {
        const UINT x1 = std::min(width_, x0 + factor_);
        std::uint32_t b = 0, g = 0, r = 0;
        for (const BYTE* p = row + std::size_t(x0) * 4; p != row + std::size_t(x1) * 4; p += 4) {
          b += p[0];
          g += p[1];
          r += p[2];
        }
        sum[0] += b;
        sum[1] += g;
        sum[2] += r;
      }
      if (++rows_ == factor_) Flush();
      return;
    }
    for (UINT x0 = 0; x0 < width_; x0 += factor_, sum += 4) {
      const UINT x1 = std::min(width_, x0 + factor_);
      std::uint64_t b = 0, g = 0, r = 0, a = 0;
      for (const BYTE* p = row + std::size_t(x0) * 4; p != row + std::size_t(x1) * 4; p += 4) {
        const std::uint32_t alpha = p[3];
        b += std::uint32_t(p[0]) * alpha;
        g += std::uint32_t(p[1]) * alpha;
        r += std::uint32_t(p[2]) * alpha;
        a += alpha;
      }
      sum[0] += b;
      sum[1] += g;
      sum[2] += r;
      sum[3] += a;
    }
    if (++rows_ == factor_) Flush();
  }

  void Finish() {
    if (rows_ > 0) Flush();
  }

 private:
  void Flush() {
    auto* dest = reinterpret_cast<QRgb*>(out_->scanLine(out_y_++));
    if (!columns_.empty()) {
      FlushColumns(dest);
      return;
    }
    std::uint64_t* sum = sums_.data();
    for (UINT x0 = 0, ox = 0; x0 < width_; x0 += factor_, ++ox, sum += 4) {
      const std::uint64_t n = std::uint64_t(std::min(width_, x0 + factor_) - x0) * rows_;
      if (opaque_ && n < (1u << 23)) {
        // 32-bit division (the sums stay below n * 255): several times quicker than 64-bit here.
        const std::uint32_t n32 = std::uint32_t(n);
        auto channel = [&](std::uint64_t v) { return int((std::uint32_t(v) + n32 / 2) / n32); };
        dest[ox] = qRgb(channel(sum[2]), channel(sum[1]), channel(sum[0]));
        sum[0] = sum[1] = sum[2] = 0;
        continue;
      }
      if (opaque_) {
        auto channel = [&](std::uint64_t v) { return int((v + n / 2) / n); };
        dest[ox] = qRgb(channel(sum[2]), channel(sum[1]), channel(sum[0]));
        sum[0] = sum[1] = sum[2] = 0;
        continue;
      }
      const std::uint64_t n255 = n * 255;
      auto channel = [&](std::uint64_t v) { return int((v + n255 / 2) / n255); };
      const int alpha = int((sum[3] + n / 2) / n);
      dest[ox] = qRgba(std::min(channel(sum[2]), alpha), std::min(channel(sum[1]), alpha),
                       std::min(channel(sum[0]), alpha), alpha);
      sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
    rows_ = 0;
  }

  // The opaque band's blocks from the column totals. Every block but the last of a row has the same
  // size, so its division is a multiplication worked out once.
  void FlushColumns(QRgb* dest) {
    const std::uint16_t* column = columns_.data();
    auto block = [&](UINT x0, UINT x1, const RoundedDivider& divide) {
      std::uint32_t b = 0, g = 0, r = 0;
      for (const std::uint16_t* p = column + std::size_t(x0) * 4; p != column + std::size_t(x1) * 4; p += 4) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      return qRgb(int(divide(r)), int(divide(g)), int(divide(b)));
    };
    const RoundedDivider whole(factor_ * rows_);
    const UINT full = width_ / factor_;
    for (UINT ox = 0; ox < full; ++ox) dest[ox] = block(ox * factor_, ox * factor_ + factor_, whole);
    if (full * factor_ < width_) dest[full] = block(full * factor_, width_, RoundedDivider((width_ - full * factor_) * rows_));
    std::fill(columns_.begin(), columns_.end(), std::uint16_t(0));
    rows_ = 0;
  }

  // A column total of up to this many rows fits in 16 bits, and a block's total stays below the
  // divider's 2^24.
  static constexpr UINT kMaxColumnFactor = 256;

  UINT width_;
  UINT factor_;
  QImage* out_;
  bool opaque_;
  std::vector<std::uint16_t> columns_;  // opaque: each byte's total over the band's rows so far
  std::vector<std::uint64_t> sums_;     // otherwise: each block's totals
  UINT rows_ = 0;
  int out_y_ = 0;
};

class CImageRows : public IPngRowSink {
 public:
  explicit CImageRows(QImage* image) : image_(image) {}
  BYTE* Row(UINT y) override { return image_->scanLine(int(y)); }
  void Done(UINT) override {}

 private:
  QImage* image_;
};

class CReducedRows : public IPngRowSink {
 public:
  CReducedRows(UINT width, UINT factor, QImage* out, bool opaque)
      : row_(std::size_t(width) * 4), reducer_(width, factor, out, opaque) {}
  BYTE* Row(UINT) override { return row_.data(); }
  void Done(UINT) override { reducer_.AddRow(row_.data()); }
  void Finish() { reducer_.Finish(); }

 private:
  std::vector<BYTE> row_;
  CBoxReducer reducer_;
};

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
    QImage image;
    HRESULT hr = AllocateImage(info_.width, info_.height, QImage::Format_ARGB32, &image);
    if (FAILED(hr)) return hr;
    // libspng first; libpng for what it leaves or cannot read, so a damaged file fails as before.
    if (FastPngDecode()) {
      CImageRows rows(&image);
      if (SUCCEEDED(DecodePngRows(bytes_, info_.width, info_.height, &rows))) {
        *out = std::move(image);
        return S_OK;
      }
    }
    if (!SetTransforms(s)) return WINCODEC_ERR_BADIMAGE;
    s.rows.resize(info_.height);
    for (UINT y = 0; y < info_.height; ++y) s.rows[y] = image.scanLine(int(y));
    if (!ReadImage(s)) return WINCODEC_ERR_BADIMAGE;
    *out = std::move(image);
    return S_OK;
  }

  // Rows are decoded one at a time and averaged into the reduced picture as they come. An
  // interlaced file spreads each row over seven passes, so it is decoded whole (within the budget).
  HRESULT RenderReduced(UINT min_width, UINT min_height, QImage* out) override {
    const UINT factor = ReductionFactor(info_.width, info_.height, min_width, min_height);
    if (factor < 2) return Render(out);
    Session s;
    if (!s.Open(bytes_)) return E_FAIL;
    if (!ReadInfo(s)) return WINCODEC_ERR_BADHEADER;
    if (png_get_image_width(s.png, s.info) != info_.width || png_get_image_height(s.png, s.info) != info_.height) {
      return WINCODEC_ERR_BADIMAGE;
    }
    if (png_get_interlace_type(s.png, s.info) != PNG_INTERLACE_NONE) return Render(out);
    QImage image;
    HRESULT hr = AllocateImage((info_.width + factor - 1) / factor, (info_.height + factor - 1) / factor,
                               QImage::Format_ARGB32_Premultiplied, &image);
    if (FAILED(hr)) return hr;
    // Gray or RGB without a transparent colour: every pixel comes out with alpha 255.
    const png_byte color_type = png_get_color_type(s.png, s.info);
    const bool opaque = (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_RGB) &&
                        !png_get_valid(s.png, s.info, PNG_INFO_tRNS);
    if (FastPngDecode()) {
      CReducedRows rows(info_.width, factor, &image, opaque);
      if (SUCCEEDED(DecodePngRows(bytes_, info_.width, info_.height, &rows))) {
        rows.Finish();
        *out = std::move(image);
        return S_OK;
      }
    }
    if (!SetTransforms(s)) return WINCODEC_ERR_BADIMAGE;
    std::vector<BYTE> row(std::size_t(info_.width) * 4);
    CBoxReducer reducer(info_.width, factor, &image, opaque);
    for (UINT y = 0; y < info_.height; ++y) {
      if (!ReadRow(s, row.data())) return WINCODEC_ERR_BADIMAGE;
      reducer.AddRow(row.data());
    }
    reducer.Finish();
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
