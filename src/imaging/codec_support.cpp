#include "imaging/codec_support.h"

#include "imaging/exif_writer.h"
#include "imaging/pixel_buffer.h"

#include <cstring>
#include <utility>

#include <lcms2.h>

namespace imaging {
namespace {

bool IsTiffHeader(const BYTE* p, std::size_t n) {
  return n >= 8 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                    (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

struct Primaries {
  cmsCIExyY white;
  cmsCIExyYTRIPLE rgb;
};

bool PrimariesFor(int code, Primaries* out) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  switch (code) {
    case 1:  // BT.709 / sRGB
      *out = {d65, {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
      return true;
    case 9:  // BT.2020 / BT.2100
      *out = {d65, {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}}};
      return true;
    case 11:  // DCI-P3 primaries; shown with the D65 white of the displays that use them
    case 12:  // Display P3 (SMPTE EG 432-1)
      *out = {d65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}};
      return true;
    case 4:  // BT.470 M
      *out = {{0.310, 0.316, 1.0}, {{0.67, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.14, 0.08, 1.0}}};
      return true;
    case 5:  // BT.601 625
      *out = {d65, {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
      return true;
    case 6:  // BT.601 525
    case 7:
      *out = {d65, {{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}}};
      return true;
    default:
      return false;
  }
}

// Tone curves as lcms2 parametric type 4: Y = (aX + b)^g for X >= d, else cX.
cmsToneCurve* CurveFor(int transfer) {
  switch (transfer) {
    case 8: {  // linear
      return cmsBuildGamma(nullptr, 1.0);
    }
    case 4: return cmsBuildGamma(nullptr, 2.2);
    case 5: return cmsBuildGamma(nullptr, 2.8);
    default: {
      // sRGB; also the video curves (BT.709, 601, 2020), which browsers show as sRGB, and PQ/HLG
      // without tone mapping, where at least the primaries come out right.
      const double p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
      return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
  }
}

}  // namespace

std::vector<BYTE> TiffFromExifPayload(const BYTE* data, std::size_t size) {
  if (!data || size < 8) return {};
  if (IsTiffHeader(data, size)) return {data, data + size};
  if (size > 6 && std::memcmp(data, "Exif\0\0", 6) == 0 && IsTiffHeader(data + 6, size - 6)) {
    return {data + 6, data + size};
  }
  const std::size_t offset = (std::size_t(data[0]) << 24) | (std::size_t(data[1]) << 16) |
                             (std::size_t(data[2]) << 8) | std::size_t(data[3]);
  if (offset <= size - 4) {
    const BYTE* p = data + 4 + offset;
    const std::size_t n = size - 4 - offset;
    if (IsTiffHeader(p, n)) return {p, p + n};
    if (n > 6 && std::memcmp(p, "Exif\0\0", 6) == 0 && IsTiffHeader(p + 6, n - 6)) return {p + 6, p + n};
  }
  return {};
}

void MarkExifUpright(std::vector<BYTE>* tiff) {
  if (tiff && !tiff->empty()) SetExifOrientation(*tiff, 1);
}

std::vector<BYTE> IccFromCodePoints(int primaries, int transfer) {
  Primaries prim;
  if (primaries == 0 || primaries == 2) primaries = 1;  // unspecified: sRGB primaries
  if (!PrimariesFor(primaries, &prim)) return {};
  const bool srgb_like_curve = transfer != 4 && transfer != 5 && transfer != 8;
  if (primaries == 1 && srgb_like_curve) return {};
  cmsToneCurve* curve = CurveFor(transfer);
  if (!curve) return {};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&prim.white, &prim.rgb, curves);
  cmsFreeToneCurve(curve);
  if (!profile) return {};
  std::vector<BYTE> out;
  cmsUInt32Number n = 0;
  if (cmsSaveProfileToMem(profile, nullptr, &n) && n > 0) {
    out.resize(n);
    if (!cmsSaveProfileToMem(profile, out.data(), &n)) out.clear();
  }
  cmsCloseProfile(profile);
  return out;
}

HRESULT TurnImage(const QImage& src, int quarter_turns, int mirror_axis, QImage* out) {
  const int turns = ((quarter_turns % 4) + 4) % 4;
  if (turns == 0 && mirror_axis < 0) {
    *out = src;
    return S_OK;
  }
  if (src.depth() != 32) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const int w = src.width(), h = src.height();
  const int ow = (turns % 2) ? h : w, oh = (turns % 2) ? w : h;
  QImage dst;
  HRESULT hr = AllocateImage(UINT(ow), UINT(oh), src.format(), &dst);
  if (FAILED(hr)) return hr;
  for (int y = 0; y < oh; ++y) {
    auto* d = reinterpret_cast<quint32*>(dst.scanLine(y));
    for (int x = 0; x < ow; ++x) {
      // Undo the mirror first (it is applied last), then the anticlockwise turn.
      int mx = x, my = y;
      if (mirror_axis == 0) my = oh - 1 - y;
      if (mirror_axis == 1) mx = ow - 1 - x;
      int sx = mx, sy = my;
      switch (turns) {
        case 1: sx = w - 1 - my; sy = mx; break;          // anticlockwise 90
        case 2: sx = w - 1 - mx; sy = h - 1 - my; break;
        case 3: sx = my; sy = h - 1 - mx; break;          // anticlockwise 270
        default: break;
      }
      d[x] = reinterpret_cast<const quint32*>(src.constScanLine(sy))[sx];
    }
  }
  *out = std::move(dst);
  return S_OK;
}

void SwapRedBlue(QImage* image) {
  for (int y = 0; y < image->height(); ++y) {
    BYTE* p = image->scanLine(y);
    for (int x = 0; x < image->width(); ++x, p += 4) std::swap(p[0], p[2]);
  }
}

}  // namespace imaging
