#include "imaging/decoder_ico.h"

#include "imaging/bitmap_source.h"
#include "imaging/decoder_png.h"
#include "imaging/dib_reader.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

#include <cstring>
#include <vector>

namespace imaging {
namespace {

constexpr std::int64_t kMaxFileBytes = std::int64_t(256) << 20;
constexpr UINT kMaxEntries = 1024;

UINT U16(const BYTE* p) { return UINT(p[0] | (p[1] << 8)); }
UINT U32(const BYTE* p) { return UINT(p[0]) | (UINT(p[1]) << 8) | (UINT(p[2]) << 16) | (UINT(p[3]) << 24); }

bool IsPng(const QByteArray& entry) { return entry.startsWith("\x89PNG\r\n\x1A\n"); }

class CIcoFrame : public CFrameDecode {
 public:
  CIcoFrame(FrameInfo info, ByteSourcePtr bytes, UINT offset, UINT length)
      : CFrameDecode(std::move(info)), bytes_(std::move(bytes)), offset_(offset), length_(length) {}

  HRESULT Render(QImage* out) override {
    QByteArray file;
    if (!bytes_->ReadAll(&file, kMaxFileBytes) || std::uint64_t(offset_) + length_ > std::uint64_t(file.size())) {
      return WINCODEC_ERR_BADIMAGE;
    }
    const QByteArray entry = file.mid(offset_, length_);
    QImage image;
    HRESULT hr;
    if (IsPng(entry)) {
      BitmapDecoderPtr png;
      hr = CreatePngDecoder(CByteSource::FromMemory(entry), &png);
      if (FAILED(hr)) return hr;
      BitmapFrameDecodePtr frame;
      hr = png->GetFrame(0, &frame);
      if (FAILED(hr)) return hr;
      hr = RenderSource(frame.get(), &image);
    } else {
      // In a buffer of the entry's own size: a read past the entry is a read past the buffer.
      const std::vector<BYTE> dib(entry.begin(), entry.end());
      hr = DecodeDib(dib.data(), dib.size(), 0, true, &image);
    }
    if (FAILED(hr)) return hr;
    *out = std::move(image);
    return S_OK;
  }

 private:
  ByteSourcePtr bytes_;
  UINT offset_;
  UINT length_;
};

// The real size of an entry from its own header; the directory's bytes (0 = 256) where unreadable.
QSize EntrySize(const QByteArray& entry, QSize directory) {
  if (IsPng(entry) && entry.size() >= 24) {
    const auto* p = reinterpret_cast<const BYTE*>(entry.constData()) + 16;
    return QSize(int((UINT(p[0]) << 24) | (UINT(p[1]) << 16) | (UINT(p[2]) << 8) | p[3]),
                 int((UINT(p[4]) << 24) | (UINT(p[5]) << 16) | (UINT(p[6]) << 8) | p[7]));
  }
  DibHeader h;
  if (ReadDibHeader(reinterpret_cast<const BYTE*>(entry.constData()), std::size_t(entry.size()), true, &h)) {
    return QSize(int(h.width), int(h.height));
  }
  return directory;
}

}  // namespace

HRESULT CreateIcoDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    QByteArray file;
    if (!bytes->ReadAll(&file, kMaxFileBytes) || file.size() < 6) return WINCODEC_ERR_BADHEADER;
    const auto* p = reinterpret_cast<const BYTE*>(file.constData());
    const UINT count = U16(p + 4);
    if (count == 0 || count > kMaxEntries || 6 + std::size_t(count) * 16 > std::size_t(file.size())) {
      return WINCODEC_ERR_BADHEADER;
    }
    std::vector<BitmapFrameDecodePtr> frames;
    for (UINT i = 0; i < count; ++i) {
      const BYTE* e = p + 6 + i * 16;
      const UINT length = U32(e + 8), offset = U32(e + 12);
      if (length == 0 || std::uint64_t(offset) + length > std::uint64_t(file.size())) continue;
      const QSize directory(e[0] ? e[0] : 256, e[1] ? e[1] : 256);
      const QSize size = EntrySize(file.mid(offset, std::min<UINT>(length, 4096)), directory);
      if (!IsAcceptableSize(UINT(std::max(size.width(), 0)), UINT(std::max(size.height(), 0)))) continue;
      FrameInfo info;
      info.width = UINT(size.width());
      info.height = UINT(size.height());
      info.format = PixelFormat::BGRA32;
      frames.push_back(std::make_shared<CIcoFrame>(std::move(info), bytes, offset, length));
    }
    if (frames.empty()) return WINCODEC_ERR_BADHEADER;
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Ico, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
