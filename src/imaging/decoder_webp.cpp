#include "imaging/decoder_webp.h"

#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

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

// The animation decoder and how far it has played, shared by the frames of one decoder.
class WebpComposer {
 public:
  WebpComposer(ByteSourcePtr bytes, QSize canvas, int frame_count, bool animated)
      : bytes_(std::move(bytes)), canvas_(canvas), frame_count_(frame_count), animated_(animated) {}

  HRESULT Compose(int index, QImage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (data_.isEmpty() && !bytes_->ReadAll(&data_, kMaxFileBytes)) return E_FAIL;
    return animated_ ? Animated(index, out) : Still(out);
  }

 private:
  HRESULT Still(QImage* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(data_.constData());
    int w = 0, h = 0;
    if (!WebPGetInfo(p, std::size_t(data_.size()), &w, &h) || QSize(w, h) != canvas_) return WINCODEC_ERR_BADIMAGE;
    QImage image;
    HRESULT hr = AllocateImage(UINT(w), UINT(h), QImage::Format_ARGB32, &image);
    if (FAILED(hr)) return hr;
    if (!WebPDecodeBGRAInto(p, std::size_t(data_.size()), image.bits(), std::size_t(image.sizeInBytes()),
                            int(image.bytesPerLine()))) {
      return WINCODEC_ERR_BADIMAGE;
    }
    data_.clear();  // a still picture is decoded once per render; keep no bytes between
    *out = std::move(image);
    return S_OK;
  }

  HRESULT Animated(int index, QImage* out) {
    if (!anim_ || index < next_) {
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
  QByteArray data_;  // must outlive anim_
  AnimPtr anim_;
  int next_ = 0;
};

class CWebpFrame : public CFrameDecode {
 public:
  CWebpFrame(FrameInfo info, std::shared_ptr<WebpComposer> composer, int index)
      : CFrameDecode(std::move(info)), composer_(std::move(composer)), index_(index) {}
  HRESULT Render(QImage* out) override { return composer_->Compose(index_, out); }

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
    const bool animated = (flags & ANIMATION_FLAG) != 0;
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
                                                   animated);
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
