#include "imaging/decoder_jxl.h"

#include "imaging/codec_support.h"
#include "imaging/factory.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include <jxl/decode.h>

namespace imaging {
namespace {

constexpr std::int64_t kMaxFileBytes = std::int64_t(1) << 30;
constexpr std::size_t kMaxFrames = 100000;
constexpr std::size_t kMaxBoxBytes = std::size_t(16) << 20;

struct JxlCloser {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
using JxlPtr = std::unique_ptr<JxlDecoder, JxlCloser>;

const JxlPixelFormat kRgba8{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};

// Upright size: libjxl reports the stored one and turns on output (orientations 5 to 8 swap).
void UprightSize(const JxlBasicInfo& info, UINT* w, UINT* h) {
  const bool swaps = info.orientation >= JXL_ORIENT_TRANSPOSE;
  *w = swaps ? info.ysize : info.xsize;
  *h = swaps ? info.xsize : info.ysize;
}

bool IsSrgb(const JxlColorEncoding& e) {
  return e.color_space == JXL_COLOR_SPACE_RGB && e.white_point == JXL_WHITE_POINT_D65 &&
         e.primaries == JXL_PRIMARIES_SRGB && e.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

struct Header {
  JxlBasicInfo basic{};
  std::vector<BYTE> icc;
  std::vector<BYTE> exif_box;
  std::vector<UINT> delays;  // one per displayed frame
};

// Reads everything but pixels: basic info, the colour of the decoded pixels, each displayed
// frame's header (libjxl skips their data) and the Exif box.
HRESULT ReadHeader(const QByteArray& data, Header* h) {
  JxlPtr dec(JxlDecoderCreate(nullptr));
  if (!dec) return E_OUTOFMEMORY;
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                               JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size())) !=
          JXL_DEC_SUCCESS) {
    return E_FAIL;
  }
  JxlDecoderCloseInput(dec.get());
  bool have_basic = false, in_exif = false;
  std::vector<BYTE> box;
  const auto finish_box = [&]() {
    if (!in_exif) return;
    const std::size_t left = JxlDecoderReleaseBoxBuffer(dec.get());
    box.resize(box.size() - left);
    if (h->exif_box.empty()) h->exif_box = std::move(box);
    box.clear();
    in_exif = false;
  };
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    switch (status) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(dec.get(), &h->basic) != JXL_DEC_SUCCESS) return WINCODEC_ERR_BADHEADER;
        UINT w = 0, ht = 0;
        UprightSize(h->basic, &w, &ht);
        if (!IsAcceptableSize(w, ht)) return WINCODEC_ERR_VALUEOUTOFRANGE;
        have_basic = true;
        break;
      }
      case JXL_DEC_COLOR_ENCODING: {
        JxlColorEncoding encoding;
        const bool known = JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                              &encoding) == JXL_DEC_SUCCESS;
        // Grey pictures come out as grey in RGB; a grey profile does not describe RGB pixels.
        if ((known && IsSrgb(encoding)) || h->basic.num_color_channels == 1) break;
        std::size_t size = 0;
        if (JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
                JXL_DEC_SUCCESS &&
            size > 0 && size <= kMaxBoxBytes) {
          h->icc.resize(size);
          if (JxlDecoderGetColorAsICCProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, h->icc.data(), size) !=
              JXL_DEC_SUCCESS) {
            h->icc.clear();
          }
        }
        break;
      }
      case JXL_DEC_FRAME: {
        JxlFrameHeader frame;
        if (JxlDecoderGetFrameHeader(dec.get(), &frame) != JXL_DEC_SUCCESS) return WINCODEC_ERR_BADHEADER;
        if (h->delays.size() >= kMaxFrames) return WINCODEC_ERR_BADHEADER;
        UINT ms = 0;
        const JxlAnimationHeader& a = h->basic.animation;
        if (h->basic.have_animation && a.tps_numerator > 0) {
          const double v = double(frame.duration) * 1000.0 * double(a.tps_denominator) / double(a.tps_numerator);
          ms = UINT(std::min(std::lround(v), 1L << 30));
        }
        h->delays.push_back(ms);
        break;
      }
      case JXL_DEC_BOX: {
        finish_box();
        JxlBoxType type;
        if (JxlDecoderGetBoxType(dec.get(), type, JXL_TRUE) == JXL_DEC_SUCCESS && std::memcmp(type, "Exif", 4) == 0 &&
            h->exif_box.empty()) {
          box.resize(4096);
          JxlDecoderSetBoxBuffer(dec.get(), box.data(), box.size());
          in_exif = true;
        }
        break;
      }
      case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
        const std::size_t left = JxlDecoderReleaseBoxBuffer(dec.get());
        const std::size_t used = box.size() - left;
        if (box.size() * 2 > kMaxBoxBytes) return WINCODEC_ERR_BADHEADER;
        box.resize(box.size() * 2);
        JxlDecoderSetBoxBuffer(dec.get(), box.data() + used, box.size() - used);
        break;
      }
      case JXL_DEC_SUCCESS:
        finish_box();
        if (!have_basic || h->delays.empty()) return WINCODEC_ERR_BADHEADER;
        return S_OK;
      default:  // an error, or input that ends too early
        return have_basic ? WINCODEC_ERR_BADIMAGE : WINCODEC_ERR_BADHEADER;
    }
  }
}

// The frames' shared decoder and how far it has played.
class JxlPlayer {
 public:
  JxlPlayer(ByteSourcePtr bytes, UINT width, UINT height, bool animated)
      : bytes_(std::move(bytes)), width_(width), height_(height), animated_(animated) {}

  HRESULT Render(int index, QImage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (data_.isEmpty() && !bytes_->ReadAll(&data_, kMaxFileBytes)) return E_FAIL;
    HRESULT hr = Decode(index, out);
    if (!animated_ || FAILED(hr)) {
      dec_.reset();
      data_.clear();
    }
    return hr;
  }

 private:
  HRESULT Start() {
    dec_.reset(JxlDecoderCreate(nullptr));
    if (!dec_) return E_OUTOFMEMORY;
    if (JxlDecoderSubscribeEvents(dec_.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec_.get(), reinterpret_cast<const uint8_t*>(data_.constData()),
                           std::size_t(data_.size())) != JXL_DEC_SUCCESS) {
      dec_.reset();
      return E_FAIL;
    }
    JxlDecoderCloseInput(dec_.get());
    next_ = 0;
    return S_OK;
  }

  HRESULT Decode(int index, QImage* out) {
    if (!dec_ || index < next_) {
      HRESULT hr = Start();
      if (FAILED(hr)) return hr;
    }
    if (index > next_) JxlDecoderSkipFrames(dec_.get(), std::size_t(index - next_));
    QImage image;
    for (;;) {
      const JxlDecoderStatus status = JxlDecoderProcessInput(dec_.get());
      if (status == JXL_DEC_BASIC_INFO) {
        JxlBasicInfo info;
        UINT w = 0, h = 0;
        if (JxlDecoderGetBasicInfo(dec_.get(), &info) != JXL_DEC_SUCCESS) return WINCODEC_ERR_BADIMAGE;
        UprightSize(info, &w, &h);
        if (w != width_ || h != height_) return WINCODEC_ERR_BADIMAGE;  // rewritten since it was opened
      } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
        std::size_t need = 0;
        if (JxlDecoderImageOutBufferSize(dec_.get(), &kRgba8, &need) != JXL_DEC_SUCCESS) return WINCODEC_ERR_BADIMAGE;
        HRESULT hr = AllocateImage(width_, height_, QImage::Format_ARGB32, &image);
        if (FAILED(hr)) return hr;
        if (std::size_t(image.bytesPerLine()) != std::size_t(width_) * 4 ||
            need != std::size_t(image.sizeInBytes()) ||
            JxlDecoderSetImageOutBuffer(dec_.get(), &kRgba8, image.bits(), need) != JXL_DEC_SUCCESS) {
          return WINCODEC_ERR_BADIMAGE;
        }
      } else if (status == JXL_DEC_FULL_IMAGE) {
        if (image.isNull()) return WINCODEC_ERR_BADIMAGE;
        next_ = index + 1;
        SwapRedBlue(&image);
        *out = std::move(image);
        return S_OK;
      } else {
        // The end came before this frame, or the data is bad: start over next time.
        dec_.reset();
        return WINCODEC_ERR_BADIMAGE;
      }
    }
  }

  std::mutex mutex_;
  ByteSourcePtr bytes_;
  UINT width_;
  UINT height_;
  bool animated_;
  QByteArray data_;  // must outlive dec_
  JxlPtr dec_;
  int next_ = 0;
};

class CJxlFrame : public CFrameDecode {
 public:
  CJxlFrame(FrameInfo info, std::shared_ptr<JxlPlayer> player, int index)
      : CFrameDecode(std::move(info)), player_(std::move(player)), index_(index) {}
  HRESULT Render(QImage* out) override { return player_->Render(index_, out); }

 private:
  std::shared_ptr<JxlPlayer> player_;
  int index_;
};

}  // namespace

HRESULT CreateJxlDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    QByteArray data;
    if (!bytes->ReadAll(&data, kMaxFileBytes)) return E_FAIL;
    Header h;
    HRESULT hr = ReadHeader(data, &h);
    if (FAILED(hr)) return hr;
    FrameInfo base;
    UprightSize(h.basic, &base.width, &base.height);
    base.format = h.basic.alpha_bits > 0 ? PixelFormat::BGRA32 : PixelFormat::BGR32;
    if (!h.icc.empty()) base.icc_profiles.push_back(std::move(h.icc));
    if (!h.exif_box.empty()) {
      base.exif = TiffFromExifPayload(h.exif_box.data(), h.exif_box.size());
      MarkExifUpright(&base.exif);  // libjxl has turned the picture by the codestream orientation
      ResolutionFromExif(base.exif, &base.dpi_x, &base.dpi_y);
    }
    const bool animated = h.basic.have_animation && h.delays.size() > 1;
    const std::size_t count = animated ? h.delays.size() : 1;
    auto player = std::make_shared<JxlPlayer>(bytes, base.width, base.height, animated);
    std::vector<BitmapFrameDecodePtr> frames;
    for (std::size_t i = 0; i < count; ++i) {
      FrameInfo info = base;
      if (animated) info.delay_ms = h.delays[i];
      frames.push_back(std::make_shared<CJxlFrame>(std::move(info), player, int(i)));
    }
    const UINT loops = animated ? h.basic.animation.num_loops : 0;
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Jxl, std::move(frames), loops);
    return S_OK;
  });
}

}  // namespace imaging
