#include "imaging/decoder_webp.h"

#include "imaging/frame_decode.h"
#include "imaging/memory_budget.h"
#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <webp/decode.h>
#include <webp/demux.h>

namespace imaging {
namespace {

constexpr std::int64_t kMaxFileBytes = std::int64_t(1) << 30;

struct DemuxCloser {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimCloser {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxCloser>;
using AnimPtr = std::unique_ptr<WebPAnimDecoder, AnimCloser>;

std::vector<BYTE> ChunkBytes(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  std::vector<BYTE> out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
    out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  return out;
}

// Decodes one WebP bitstream into dest, scaled by the library to width x height when that is not
// its own size (libwebp averages while it decodes, so the full size is never held by us).
HRESULT DecodeInto(const uint8_t* data, std::size_t size, QSize own, QImage* dest) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return E_FAIL;
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) return WINCODEC_ERR_BADIMAGE;
  if (QSize(config.input.width, config.input.height) != own) return WINCODEC_ERR_BADIMAGE;
  // What the library holds at full size whatever the output: a lossless picture as ARGB words,
  // a lossy one's alpha plane.
  const std::uint64_t pixels = std::uint64_t(own.width()) * std::uint64_t(own.height());
  const std::uint64_t inside = config.input.format == 1 ? (config.input.has_alpha ? pixels : 0) : pixels * 4;
  CBudgetReservation library;
  HRESULT hr = library.Reserve(inside);
  if (FAILED(hr)) return hr;
  if (dest->size() != own) {
    config.options.use_scaling = 1;
    config.options.scaled_width = dest->width();
    config.options.scaled_height = dest->height();
  }
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = dest->bits();
  config.output.u.RGBA.stride = int(dest->bytesPerLine());
  config.output.u.RGBA.size = std::size_t(dest->sizeInBytes());
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  return status == VP8_STATUS_OK ? S_OK : WINCODEC_ERR_BADIMAGE;
}

// The size a render asked for at least, never above the picture's own.
QSize TargetSize(QSize canvas, UINT min_width, UINT min_height) {
  if (min_width == 0 || min_height == 0) return canvas;
  return QSize(int(std::min<UINT>(UINT(canvas.width()), min_width)),
               int(std::min<UINT>(UINT(canvas.height()), min_height)));
}

// The animation decoder and how far it has played, shared by the frames of one decoder. An
// animation whose canvas is too large to play is shown as a still of its first frame.
class WebpComposer {
 public:
  WebpComposer(ByteSourcePtr bytes, QSize canvas, int frame_count, bool animated, bool first_frame_only)
      : bytes_(std::move(bytes)),
        canvas_(canvas),
        frame_count_(frame_count),
        animated_(animated),
        first_frame_only_(first_frame_only) {}

  // min_width x min_height of 0 x 0: the full size. A still may come smaller, at least that size.
  HRESULT Compose(int index, UINT min_width, UINT min_height, QImage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (data_.isEmpty() && !bytes_->ReadAll(&data_, kMaxFileBytes)) return E_FAIL;
    if (animated_) return Animated(index, out);
    const QSize target = TargetSize(canvas_, min_width, min_height);
    HRESULT hr = first_frame_only_ ? FirstFrame(target, out) : Still(target, out);
    data_.clear();  // a still picture is decoded once per render; keep no bytes between
    return hr;
  }

 private:
  HRESULT Still(QSize target, QImage* out) {
    QImage image;
    HRESULT hr = AllocateImage(UINT(target.width()), UINT(target.height()), QImage::Format_ARGB32, &image);
    if (FAILED(hr)) return hr;
    hr = DecodeInto(reinterpret_cast<const uint8_t*>(data_.constData()), std::size_t(data_.size()), canvas_, &image);
    if (FAILED(hr)) return hr;
    *out = std::move(image);
    return S_OK;
  }

  // The first frame over a transparent canvas, both at the target's scale.
  HRESULT FirstFrame(QSize target, QImage* out) {
    WebPData webp{reinterpret_cast<const uint8_t*>(data_.constData()), std::size_t(data_.size())};
    DemuxPtr demux(WebPDemux(&webp));
    if (!demux) return WINCODEC_ERR_BADIMAGE;
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return WINCODEC_ERR_BADIMAGE;
    const int x = it.x_offset, y = it.y_offset, w = it.width, h = it.height;
    const WebPData fragment = it.fragment;
    WebPDemuxReleaseIterator(&it);
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > canvas_.width() || y + h > canvas_.height())
      return WINCODEC_ERR_BADIMAGE;
    QImage image;
    HRESULT hr = AllocateImage(UINT(target.width()), UINT(target.height()), QImage::Format_ARGB32, &image);
    if (FAILED(hr)) return hr;
    image.fill(Qt::transparent);
    auto scale = [](int v, int to, int from) { return int(std::int64_t(v) * to / from); };
    auto scale_up = [](int v, int to, int from) { return int((std::int64_t(v) * to + from - 1) / from); };
    const int left = scale(x, target.width(), canvas_.width());
    const int top = scale(y, target.height(), canvas_.height());
    const int right = std::max(left + 1, scale_up(x + w, target.width(), canvas_.width()));
    const int bottom = std::max(top + 1, scale_up(y + h, target.height(), canvas_.height()));
    QImage frame;
    hr = AllocateImage(UINT(right - left), UINT(bottom - top), QImage::Format_ARGB32, &frame);
    if (FAILED(hr)) return hr;
    hr = DecodeInto(fragment.bytes, fragment.size, QSize(w, h), &frame);
    if (FAILED(hr)) return hr;
    for (int row = 0; row < frame.height() && top + row < image.height(); ++row) {
      const int width = std::min(frame.width(), image.width() - left);
      std::memcpy(image.scanLine(top + row) + std::size_t(left) * 4, frame.constScanLine(row), std::size_t(width) * 4);
    }
    *out = std::move(image);
    return S_OK;
  }

  HRESULT Animated(int index, QImage* out) {
    if (!anim_ || index < next_) {
      // The library composes on two canvases of its own.
      anim_.reset();
      HRESULT hr = anim_memory_.Reserve(std::uint64_t(canvas_.width()) * std::uint64_t(canvas_.height()) * 8);
      if (FAILED(hr)) return hr;
      WebPAnimDecoderOptions options;
      if (!WebPAnimDecoderOptionsInit(&options)) return E_FAIL;
      options.color_mode = MODE_BGRA;
      options.use_threads = 0;
      WebPData data{reinterpret_cast<const uint8_t*>(data_.constData()), std::size_t(data_.size())};
      anim_.reset(WebPAnimDecoderNew(&data, &options));
      if (!anim_) return WINCODEC_ERR_BADIMAGE;
      WebPAnimInfo info;
      if (!WebPAnimDecoderGetInfo(anim_.get(), &info) || QSize(int(info.canvas_width), int(info.canvas_height)) != canvas_ ||
          int(info.frame_count) < frame_count_) {
        anim_.reset();
        return WINCODEC_ERR_BADIMAGE;
      }
      next_ = 0;
    }
    uint8_t* pixels = nullptr;
    while (next_ <= index) {
      int timestamp = 0;
      if (!WebPAnimDecoderGetNext(anim_.get(), &pixels, &timestamp)) {
        anim_.reset();
        return WINCODEC_ERR_BADIMAGE;
      }
      ++next_;
    }
    if (!pixels) return WINCODEC_ERR_BADIMAGE;
    QImage image;
    HRESULT hr = AllocateImage(UINT(canvas_.width()), UINT(canvas_.height()), QImage::Format_ARGB32, &image);
    if (FAILED(hr)) return hr;
    for (int y = 0; y < canvas_.height(); ++y) {
      std::memcpy(image.scanLine(y), pixels + std::size_t(y) * std::size_t(canvas_.width()) * 4,
                  std::size_t(canvas_.width()) * 4);
    }
    *out = std::move(image);
    return S_OK;
  }

  std::mutex mutex_;
  ByteSourcePtr bytes_;
  QSize canvas_;
  int frame_count_;
  bool animated_;
  bool first_frame_only_;
  QByteArray data_;  // must outlive anim_
  CBudgetReservation anim_memory_;
  AnimPtr anim_;
  int next_ = 0;
};

class CWebpFrame : public CFrameDecode {
 public:
  CWebpFrame(FrameInfo info, std::shared_ptr<WebpComposer> composer, int index)
      : CFrameDecode(std::move(info)), composer_(std::move(composer)), index_(index) {}
  HRESULT Render(QImage* out) override { return composer_->Compose(index_, 0, 0, out); }
  HRESULT RenderReduced(UINT min_width, UINT min_height, QImage* out) override {
    return composer_->Compose(index_, min_width, min_height, out);
  }

 private:
  std::shared_ptr<WebpComposer> composer_;
  int index_;
};

}  // namespace

HRESULT CreateWebpDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    QByteArray data;
    if (!bytes->ReadAll(&data, kMaxFileBytes)) return E_FAIL;
    WebPData webp{reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size())};
    DemuxPtr demux(WebPDemux(&webp));
    if (!demux) return WINCODEC_ERR_BADHEADER;
    const UINT width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const UINT height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const UINT flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    const int frame_count = int(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    if (!IsAcceptableSize(width, height)) return WINCODEC_ERR_VALUEOUTOFRANGE;
    if (frame_count < 1) return WINCODEC_ERR_BADHEADER;
    // Playing keeps the library's two canvases and the frame handed out: past the budget, the
    // animation is shown as a still of its first frame, which can be decoded reduced.
    const bool has_animation = (flags & ANIMATION_FLAG) != 0;
    const bool playable = std::uint64_t(width) * height * 4 * 3 <= CMemoryBudget::kPictureBytes;
    const bool animated = has_animation && playable;
    FrameInfo base;
    base.width = width;
    base.height = height;
    base.format = PixelFormat::BGRA32;
    if (flags & ICCP_FLAG) {
      std::vector<BYTE> icc = ChunkBytes(demux.get(), "ICCP");
      if (!icc.empty()) base.icc_profiles.push_back(std::move(icc));
    }
    if (flags & EXIF_FLAG) {
      base.exif = ChunkBytes(demux.get(), "EXIF");
      ResolutionFromExif(base.exif, &base.dpi_x, &base.dpi_y);
    }
    auto composer = std::make_shared<WebpComposer>(bytes, QSize(int(width), int(height)), animated ? frame_count : 1,
                                                   animated, has_animation && !animated);
    std::vector<BitmapFrameDecodePtr> frames;
    for (int i = 0; i < (animated ? frame_count : 1); ++i) {
      FrameInfo info = base;
      WebPIterator it;
      if (animated && WebPDemuxGetFrame(demux.get(), i + 1, &it)) {
        info.delay_ms = UINT(std::max(it.duration, 0));
        WebPDemuxReleaseIterator(&it);
      }
      frames.push_back(std::make_shared<CWebpFrame>(std::move(info), composer, i));
    }
    const UINT loops = animated ? WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT) : 0;
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Webp, std::move(frames), loops);
    return S_OK;
  });
}

}  // namespace imaging
