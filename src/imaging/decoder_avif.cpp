#include "imaging/decoder_avif.h"

#include "imaging/codec_support.h"
#include "imaging/factory.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

#include <cmath>
#include <mutex>

#include <avif/avif.h>

namespace imaging {
namespace {

constexpr std::int64_t kMaxFileBytes = std::int64_t(1) << 30;
constexpr std::uint32_t kMaxFrames = 100000;

struct AvifCloser {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
using AvifPtr = std::unique_ptr<avifDecoder, AvifCloser>;

// A parsed decoder over data (which must outlive it), with our limits.
HRESULT ParseAvif(const QByteArray& data, AvifPtr* out) {
  AvifPtr d(avifDecoderCreate());
  if (!d) return E_OUTOFMEMORY;
  d->maxThreads = 1;
  // libavif accepts no limit above its default (16384 x 16384 pixels), which is below ours.
  d->imageSizeLimit = std::uint32_t(std::min<std::uint64_t>(AVIF_DEFAULT_IMAGE_SIZE_LIMIT, ImagingFactory::MaxPixels()));
  d->imageCountLimit = kMaxFrames;
  d->ignoreXMP = AVIF_TRUE;
  // Files that bend the rules (a missing pixi, odd clap) are common and harmless to show.
  d->strictFlags = AVIF_STRICT_DISABLED;
  if (avifDecoderSetIOMemory(d.get(), reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size())) !=
      AVIF_RESULT_OK) {
    return E_FAIL;
  }
  if (avifDecoderParse(d.get()) != AVIF_RESULT_OK) return WINCODEC_ERR_BADHEADER;
  *out = std::move(d);
  return S_OK;
}

struct Turn {
  int quarter_turns = 0;  // anticlockwise
  int mirror_axis = -1;
};

Turn TurnOf(const avifImage* image) {
  Turn t;
  if (image->transformFlags & AVIF_TRANSFORM_IROT) t.quarter_turns = image->irot.angle & 3;
  if (image->transformFlags & AVIF_TRANSFORM_IMIR) t.mirror_axis = image->imir.mode ? 1 : 0;
  return t;
}

// The frames' shared decoder and how far it has played, as for animated WebP.
class AvifPlayer {
 public:
  AvifPlayer(ByteSourcePtr bytes, UINT stored_width, UINT stored_height, Turn turn, bool alpha, bool sequence)
      : bytes_(std::move(bytes)), width_(stored_width), height_(stored_height), turn_(turn), alpha_(alpha),
        sequence_(sequence) {}

  HRESULT Render(int index, QImage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (data_.isEmpty() && !bytes_->ReadAll(&data_, kMaxFileBytes)) return E_FAIL;
    HRESULT hr = Decode(index, out);
    if (!sequence_ || FAILED(hr)) {
      // A still picture is decoded once per render; keep no bytes or decoder between.
      decoder_.reset();
      data_.clear();
    }
    return hr;
  }

 private:
  HRESULT Decode(int index, QImage* out) {
    if (!decoder_) {
      HRESULT hr = ParseAvif(data_, &decoder_);
      if (FAILED(hr)) return hr;
      if (decoder_->image->width != width_ || decoder_->image->height != height_) return WINCODEC_ERR_BADIMAGE;
      next_ = 0;
    }
    if (index >= decoder_->imageCount) return WINCODEC_ERR_BADIMAGE;
    // Playing on is cheapest; anything else seeks from the nearest key frame.
    const avifResult r = index == next_ ? avifDecoderNextImage(decoder_.get())
                                        : avifDecoderNthImage(decoder_.get(), std::uint32_t(index));
    if (r != AVIF_RESULT_OK) return r == AVIF_RESULT_OUT_OF_MEMORY ? E_OUTOFMEMORY : WINCODEC_ERR_BADIMAGE;
    next_ = index + 1;
    avifImage* image = decoder_->image;
    if (image->width != width_ || image->height != height_) return WINCODEC_ERR_BADIMAGE;
    QImage stored;
    HRESULT hr = AllocateImage(width_, height_, alpha_ ? QImage::Format_ARGB32 : QImage::Format_RGB32, &stored);
    if (FAILED(hr)) return hr;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = 8;
    rgb.pixels = stored.bits();
    rgb.rowBytes = std::uint32_t(stored.bytesPerLine());
    if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK) return WINCODEC_ERR_BADIMAGE;
    if (!alpha_) {
      // An opaque picture's fourth byte must say so, whatever the converter left there.
      for (int y = 0; y < stored.height(); ++y) {
        BYTE* p = stored.scanLine(y);
        for (int x = 0; x < stored.width(); ++x) p[4 * x + 3] = 0xFF;
      }
    }
    return TurnImage(stored, turn_.quarter_turns, turn_.mirror_axis, out);
  }

  std::mutex mutex_;
  ByteSourcePtr bytes_;
  UINT width_;
  UINT height_;
  Turn turn_;
  bool alpha_;
  bool sequence_;
  QByteArray data_;  // must outlive decoder_
  AvifPtr decoder_;
  int next_ = 0;
};

class CAvifFrame : public CFrameDecode {
 public:
  CAvifFrame(FrameInfo info, std::shared_ptr<AvifPlayer> player, int index)
      : CFrameDecode(std::move(info)), player_(std::move(player)), index_(index) {}
  HRESULT Render(QImage* out) override { return player_->Render(index_, out); }

 private:
  std::shared_ptr<AvifPlayer> player_;
  int index_;
};

}  // namespace

HRESULT CreateAvifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    QByteArray data;
    if (!bytes->ReadAll(&data, kMaxFileBytes)) return E_FAIL;
    AvifPtr d;
    HRESULT hr = ParseAvif(data, &d);
    if (FAILED(hr)) return hr;
    const avifImage* image = d->image;
    const Turn turn = TurnOf(image);
    const bool swaps = (turn.quarter_turns & 1) != 0;
    if (!IsAcceptableSize(image->width, image->height)) return WINCODEC_ERR_VALUEOUTOFRANGE;
    const int count = d->imageCount;
    if (count < 1 || std::uint32_t(count) > kMaxFrames) return WINCODEC_ERR_BADHEADER;
    const bool alpha = d->alphaPresent != 0;
    FrameInfo base;
    base.width = swaps ? image->height : image->width;
    base.height = swaps ? image->width : image->height;
    base.format = alpha ? PixelFormat::BGRA32 : PixelFormat::BGR32;
    if (image->icc.size > 0 && image->icc.data) {
      base.icc_profiles.emplace_back(image->icc.data, image->icc.data + image->icc.size);
    } else {
      std::vector<BYTE> icc = IccFromCodePoints(int(image->colorPrimaries), int(image->transferCharacteristics));
      if (!icc.empty()) base.icc_profiles.push_back(std::move(icc));
    }
    if (image->exif.size > 0 && image->exif.data) {
      base.exif = TiffFromExifPayload(image->exif.data, image->exif.size);
      if (image->transformFlags & (AVIF_TRANSFORM_IROT | AVIF_TRANSFORM_IMIR)) MarkExifUpright(&base.exif);
      ResolutionFromExif(base.exif, &base.dpi_x, &base.dpi_y);
    }
    const bool sequence = count > 1;
    auto player = std::make_shared<AvifPlayer>(bytes, image->width, image->height, turn, alpha, sequence);
    std::vector<BitmapFrameDecodePtr> frames;
    for (int i = 0; i < count; ++i) {
      FrameInfo info = base;
      avifImageTiming timing{};
      if (sequence && avifDecoderNthImageTiming(d.get(), std::uint32_t(i), &timing) == AVIF_RESULT_OK &&
          std::isfinite(timing.duration) && timing.duration > 0) {
        info.delay_ms = UINT(std::min(std::lround(timing.duration * 1000.0), 1L << 30));
      }
      frames.push_back(std::make_shared<CAvifFrame>(std::move(info), player, i));
    }
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Avif, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
