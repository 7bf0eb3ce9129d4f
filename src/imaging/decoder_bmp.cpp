#include "imaging/decoder_bmp.h"

#include "imaging/dib_reader.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

namespace imaging {
namespace {

constexpr int kFileHeader = 14;
constexpr std::int64_t kMaxFileBytes = std::int64_t(1) << 32;

UINT OffBits(const QByteArray& file) {
  const auto* p = reinterpret_cast<const BYTE*>(file.constData());
  return UINT(p[10]) | (UINT(p[11]) << 8) | (UINT(p[12]) << 16) | (UINT(p[13]) << 24);
}

class CBmpFrame : public CFrameDecode {
 public:
  CBmpFrame(FrameInfo info, ByteSourcePtr bytes) : CFrameDecode(std::move(info)), bytes_(std::move(bytes)) {}

  HRESULT Render(QImage* out) override {
    QByteArray file;
    if (!bytes_->ReadAll(&file, kMaxFileBytes) || file.size() < kFileHeader) return E_FAIL;
    const auto* dib = reinterpret_cast<const BYTE*>(file.constData()) + kFileHeader;
    const std::size_t size = std::size_t(file.size()) - kFileHeader;
    // The file header's offset of the pixels is only a hint when it points outside the file.
    const UINT off = OffBits(file);
    const std::size_t pixel_offset = off > kFileHeader && off < UINT(file.size()) ? off - kFileHeader : 0;
    return DecodeDib(dib, size, pixel_offset, false, out);
  }

 private:
  ByteSourcePtr bytes_;
};

}  // namespace

HRESULT CreateBmpDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    // Header and a version 5 profile live near the start; the pixels wait for a render.
    QByteArray head = bytes->Head(64 * 1024);
    if (head.size() < kFileHeader + 12 || !head.startsWith("BM")) return WINCODEC_ERR_BADHEADER;
    DibHeader h;
    if (!ReadDibHeader(reinterpret_cast<const BYTE*>(head.constData()) + kFileHeader,
                       std::size_t(head.size()) - kFileHeader, false, &h)) {
      return WINCODEC_ERR_BADHEADER;
    }
    FrameInfo info;
    info.width = h.width;
    info.height = h.height;
    info.format = PixelFormat::BGRA32;
    info.dpi_x = h.dpi_x;
    info.dpi_y = h.dpi_y;
    if (h.icc.size() >= 128) info.icc_profiles.push_back(std::move(h.icc));
    std::vector<BitmapFrameDecodePtr> frames{std::make_shared<CBmpFrame>(std::move(info), bytes)};
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Bmp, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
