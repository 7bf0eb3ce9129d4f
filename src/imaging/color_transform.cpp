#include "imaging/color_transform.h"

#include "imaging/format_converter.h"
#include "imaging/pixel_buffer.h"

#include <QByteArray>

#include <algorithm>
#include <map>
#include <mutex>

#include <lcms2.h>

namespace imaging {

enum class Space { Rgb, Gray, Cmyk };

struct CColorTransformer::Transform {
  cmsHTRANSFORM handle = nullptr;
  Space in = Space::Rgb;
  Space out = Space::Rgb;
  ~Transform() {
    if (handle) cmsDeleteTransform(handle);
  }
};

namespace {

using TransformPtr = std::shared_ptr<const CColorTransformer::Transform>;

// Grey read from (or written to) the first byte of a BGRA pixel, the other three skipped.
constexpr cmsUInt32Number kGrayInBgra = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);

struct ProfileCloser {
  void operator()(void* p) const {
    if (p) cmsCloseProfile(p);
  }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

ProfilePtr OpenProfile(const IColorContext& context) {
  const auto& bytes = context.Profile();
  if (!bytes.empty()) return ProfilePtr(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
  if (context.ExifColorSpace() == 1) return ProfilePtr(cmsCreate_sRGBProfile());
  if (context.ExifColorSpace() == 2) {
    // Adobe RGB (1998): D65 white, its primaries, gamma 563/256.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    if (!gamma) return nullptr;
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    ProfilePtr p(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return p;
  }
  return nullptr;
}

bool SpaceOf(void* profile, Space* space) {
  switch (cmsGetColorSpace(profile)) {
    case cmsSigRgbData: *space = Space::Rgb; return true;
    case cmsSigGrayData: *space = Space::Gray; return true;
    case cmsSigCmykData: *space = Space::Cmyk; return true;
    default: return false;
  }
}

cmsUInt32Number FormatOf(Space space) {
  switch (space) {
    case Space::Rgb: return TYPE_BGRA_8;
    case Space::Gray: return kGrayInBgra;
    case Space::Cmyk: return TYPE_CMYK_8;
  }
  return 0;
}

QByteArray KeyOf(const IColorContext& c) {
  const auto& p = c.Profile();
  if (p.empty()) return "exif:" + QByteArray::number(c.ExifColorSpace());
  return QByteArray(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
}

// Transforms are worth keeping: building one from a LUT profile costs far more than a small picture.
class TransformCache {
 public:
  HRESULT Get(const IColorContext& from, const IColorContext& to, TransformPtr* out) {
    const QByteArray key = KeyOf(from) + QByteArray("\0->\0", 4) + KeyOf(to);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = cache_.find(key);
      if (it != cache_.end()) {
        *out = it->second;
        return S_OK;
      }
    }
    TransformPtr made;
    HRESULT hr = Make(from, to, &made);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (cache_.size() >= kMaxEntries) cache_.clear();
    cache_[key] = made;
    *out = std::move(made);
    return S_OK;
  }

 private:
  static constexpr std::size_t kMaxEntries = 16;

  static HRESULT Make(const IColorContext& from, const IColorContext& to, TransformPtr* out) {
    ProfilePtr in_profile = OpenProfile(from), out_profile = OpenProfile(to);
    if (!in_profile || !out_profile) return E_INVALIDARG;
    auto t = std::make_shared<CColorTransformer::Transform>();
    if (!SpaceOf(in_profile.get(), &t->in) || !SpaceOf(out_profile.get(), &t->out)) return E_INVALIDARG;
    cmsUInt32Number flags = cmsFLAGS_NOCACHE;  // shared between threads
    if (t->in == Space::Rgb && t->out == Space::Rgb) flags |= cmsFLAGS_COPY_ALPHA;
    t->handle = cmsCreateTransform(in_profile.get(), FormatOf(t->in), out_profile.get(), FormatOf(t->out),
                                   INTENT_PERCEPTUAL, flags);
    if (!t->handle) return E_FAIL;
    *out = std::move(t);
    return S_OK;
  }

  std::mutex mutex_;
  std::map<QByteArray, TransformPtr> cache_;
};

TransformCache& Cache() {
  static TransformCache cache;
  return cache;
}

void SilenceLcms() {
  static std::once_flag once;
  std::call_once(once, [] { cmsSetLogErrorHandler(nullptr); });
}

// Ink from BGRA where the source has no CMYK of its own: grey component replaced by black.
QImage InkFromBgra(const QImage& bgra) {
  QImage ink(bgra.size(), QImage::Format_RGBA8888);
  if (ink.isNull()) return ink;
  for (int y = 0; y < bgra.height(); ++y) {
    const BYTE* s = bgra.constScanLine(y);
    BYTE* d = ink.scanLine(y);
    for (int x = 0; x < bgra.width(); ++x, s += 4, d += 4) {
      const int c = 255 - s[2], m = 255 - s[1], yy = 255 - s[0];
      const int k = std::min({c, m, yy});
      d[0] = BYTE(c - k);
      d[1] = BYTE(m - k);
      d[2] = BYTE(yy - k);
      d[3] = BYTE(k);
    }
  }
  return ink;
}

}  // namespace

HRESULT CColorTransformer::Create(const BitmapSourcePtr& source, const ColorContextPtr& from,
                                  const ColorContextPtr& to, PixelFormat format, BitmapSourcePtr* out) {
  if (!source || !from || !to || !out) return E_INVALIDARG;
  if (format != PixelFormat::BGRA32 && format != PixelFormat::PBGRA32 && format != PixelFormat::BGR32 &&
      format != PixelFormat::BGR24) {
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  SilenceLcms();
  return Guarded([&]() -> HRESULT {
    TransformPtr transform;
    HRESULT hr = Cache().Get(*from, *to, &transform);
    if (FAILED(hr)) return hr;
    UINT w = 0, h = 0;
    double dx = 96, dy = 96;
    hr = source->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    source->GetResolution(&dx, &dy);
    out->reset(new CColorTransformer(source, w, h, format, dx, dy, std::move(transform)));
    return S_OK;
  });
}

HRESULT CColorTransformer::Render(QImage* out) {
  QImage bgra;
  HRESULT hr = RenderSource(source_.get(), &bgra);
  if (FAILED(hr)) return hr;
  hr = ConvertImage(&bgra, PixelFormat::BGRA32);
  if (FAILED(hr)) return hr;
  // The output starts as a copy of the input, which keeps the alpha wherever lcms2 does not copy it.
  hr = CheckBudget(std::uint64_t(bgra.sizeInBytes()));
  if (FAILED(hr)) return hr;
  QImage result = bgra.copy();
  if (result.isNull()) return E_OUTOFMEMORY;
  hr = TrackImage(&result);
  if (FAILED(hr)) return hr;

  QImage input = bgra;
  if (transform_->in == Space::Cmyk) {
    QImage ink;
    if (FAILED(RenderSourceCmyk(source_.get(), width_, height_, &ink)) || UINT(ink.width()) != width_ ||
        UINT(ink.height()) != height_) {
      ink = InkFromBgra(bgra);
    }
    if (ink.isNull()) return E_OUTOFMEMORY;
    input = ink;
  }
  // Not a copy of result: writing into a shared QImage would detach it.
  QImage ink_out;
  if (transform_->out == Space::Cmyk) {
    ink_out = QImage(result.size(), QImage::Format_RGBA8888);
    if (ink_out.isNull()) return E_OUTOFMEMORY;
  }
  QImage& output = transform_->out == Space::Cmyk ? ink_out : result;
  for (int y = 0; y < result.height(); ++y) {
    cmsDoTransform(transform_->handle, input.constScanLine(y), output.scanLine(y), cmsUInt32Number(result.width()));
  }
  if (transform_->out == Space::Cmyk) {
    for (int y = 0; y < result.height(); ++y) {
      const BYTE* s = output.constScanLine(y);
      BYTE* d = result.scanLine(y);
      for (int x = 0; x < result.width(); ++x, s += 4, d += 4) {
        const int k = 255 - s[3];
        d[0] = BYTE((255 - s[2]) * k / 255);
        d[1] = BYTE((255 - s[1]) * k / 255);
        d[2] = BYTE((255 - s[0]) * k / 255);
      }
    }
  } else if (transform_->out == Space::Gray) {
    for (int y = 0; y < result.height(); ++y) {
      BYTE* d = result.scanLine(y);
      for (int x = 0; x < result.width(); ++x, d += 4) d[1] = d[2] = d[0];
    }
  }
  hr = ConvertImage(&result, format_);
  if (FAILED(hr)) return hr;
  *out = std::move(result);
  return S_OK;
}

}  // namespace imaging
