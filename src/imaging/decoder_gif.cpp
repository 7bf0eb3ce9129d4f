#include "imaging/decoder_gif.h"

#include "imaging/factory.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <gif_lib.h>

namespace imaging {
namespace {

constexpr std::size_t kMaxFrames = 65535;

int ReadFn(GifFileType* gif, GifByteType* data, int size) {
  auto* reader = static_cast<CByteReader*>(gif->UserData);
  return int(reader->Read(data, size));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

struct FrameRecord {
  QRect rect;                 // as stored, may reach beyond the canvas
  std::vector<QRgb> palette;  // 256 entries, transparent where unused
  int transparent = -1;
  int disposal = 0;
  UINT delay_ms = 0;
  std::vector<BYTE> indices;  // the part inside the canvas, row-major; empty until decoded
  QRect clipped;
};

struct GifStructure {
  QSize canvas;
  UINT loop_count = 0;
  std::vector<FrameRecord> frames;
};

std::vector<QRgb> Palette(const ColorMapObject* map) {
  std::vector<QRgb> palette(256, qRgb(0, 0, 0));
  if (!map || !map->Colors) {
    // A file without any colour table: a grey ramp is what a viewer can still show.
    for (int i = 0; i < 256; ++i) palette[std::size_t(i)] = qRgb(i, i, i);
    return palette;
  }
  for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
    const GifColorType& c = map->Colors[i];
    palette[std::size_t(i)] = qRgb(c.Red, c.Green, c.Blue);
  }
  return palette;
}

// Reads the records of a GIF. With decode, each frame's pixels inside the canvas are kept; a frame
// cut short keeps what was read (the rest stays transparent). False when not even one frame is there.
bool Walk(const ByteSourcePtr& bytes, bool decode, GifStructure* out) {
  auto reader = bytes->Open();
  if (!reader) return false;
  int error = 0;
  GifPtr gif(DGifOpen(reader.get(), ReadFn, &error));
  if (!gif) return false;
  out->canvas = QSize(gif->SWidth, gif->SHeight);
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  bool have_gcb = false;
  std::vector<GifPixelType> line;
  std::uint64_t total_area = 0;  // what the decoded frames will hold
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
      bool netscape = false;
      if (ext && code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4) {
        have_gcb = DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK;
      } else if (ext && code == APPLICATION_EXT_FUNC_CODE && ext[0] == 11 &&
                 (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0)) {
        netscape = true;
      }
      bool failed = false;
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          failed = true;
          break;
        }
        if (netscape && ext && ext[0] >= 3 && ext[1] == 1) out->loop_count = UINT(ext[2] | (ext[3] << 8));
      }
      if (failed) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
    if (out->frames.size() >= kMaxFrames) break;
    const GifImageDesc& d = gif->Image;
    if (out->frames.empty() && out->canvas.isEmpty()) out->canvas = QSize(d.Width, d.Height);
    if (!IsAcceptableSize(UINT(std::max(out->canvas.width(), 0)), UINT(std::max(out->canvas.height(), 0)))) {
      return false;
    }
    FrameRecord f;
    f.rect = QRect(d.Left, d.Top, d.Width, d.Height);
    f.clipped = f.rect.intersected(QRect(QPoint(0, 0), out->canvas));
    f.palette = Palette(d.ColorMap ? d.ColorMap : gif->SColorMap);
    if (have_gcb) {
      f.transparent = gcb.TransparentColor;
      f.disposal = gcb.DisposalMode;
      f.delay_ms = UINT(std::max(gcb.DelayTime, 0)) * 10;
    }
    have_gcb = false;
    bool complete = true;
    total_area += std::uint64_t(std::max(f.clipped.width(), 0)) * std::uint64_t(std::max(f.clipped.height(), 0));
    if (total_area > ImagingFactory::MaxPixels()) return false;
    if (decode && d.Width > 0 && d.Height > 0) {
      f.indices.assign(std::size_t(f.clipped.width()) * std::size_t(std::max(f.clipped.height(), 0)), BYTE(255));
      if (f.transparent < 0) std::fill(f.indices.begin(), f.indices.end(), BYTE(0));
      line.resize(std::size_t(d.Width));
      // Interlaced rows come in four passes.
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      const int passes = d.Interlace ? 4 : 1;
      for (int pass = 0; pass < passes && complete; ++pass) {
        const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        for (int row = start; row < d.Height; row += step) {
          if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
            complete = false;
            break;
          }
          const int y = d.Top + row;
          if (y < f.clipped.top() || y > f.clipped.bottom() || f.clipped.isEmpty()) continue;
          std::memcpy(&f.indices[std::size_t(y - f.clipped.top()) * std::size_t(f.clipped.width())],
                      line.data() + (f.clipped.left() - d.Left), std::size_t(f.clipped.width()));
        }
      }
    } else {
      int code_size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif.get(), &code_size, &block) == GIF_ERROR) complete = false;
      while (complete && block) {
        if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) complete = false;
      }
    }
    out->frames.push_back(std::move(f));
    if (!complete) break;
  }
  return !out->frames.empty() && !out->canvas.isEmpty();
}

// The decoded frames and the last composed canvas, shared by the frames of one decoder so that
// playing them in order composes each frame once.
class GifComposer {
 public:
  GifComposer(ByteSourcePtr bytes, QSize canvas, std::size_t frame_count)
      : bytes_(std::move(bytes)), canvas_size_(canvas), frame_count_(frame_count) {}

  HRESULT Compose(std::size_t index, QImage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!decoded_) {
      GifStructure s;
      if (!Walk(bytes_, true, &s)) return WINCODEC_ERR_BADIMAGE;
      // The file may have been rewritten since its structure was read.
      if (s.canvas != canvas_size_ || s.frames.size() < frame_count_) return WINCODEC_ERR_BADIMAGE;
      frames_ = std::move(s.frames);
      decoded_ = true;
    }
    if (index >= frames_.size()) return E_INVALIDARG;
    if (next_ == 0 || index + 1 < next_) {
      HRESULT hr = AllocateImage(UINT(canvas_size_.width()), UINT(canvas_size_.height()), QImage::Format_ARGB32, &canvas_);
      if (FAILED(hr)) return hr;
      canvas_.fill(Qt::transparent);
      next_ = 0;
    }
    while (next_ <= index) {
      if (next_ > 0) Dispose(frames_[next_ - 1]);
      const FrameRecord& f = frames_[next_];
      if (f.disposal == DISPOSE_PREVIOUS) {
        before_ = canvas_.copy();
        if (before_.isNull()) return E_OUTOFMEMORY;
      }
      Draw(f);
      ++next_;
    }
    *out = canvas_.copy();
    return out->isNull() ? E_OUTOFMEMORY : S_OK;
  }

 private:
  void Dispose(const FrameRecord& f) {
    if (f.disposal == DISPOSE_BACKGROUND) {
      for (int y = f.clipped.top(); y <= f.clipped.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas_.scanLine(y));
        std::fill(row + f.clipped.left(), row + f.clipped.left() + f.clipped.width(), QRgb(0));
      }
    } else if (f.disposal == DISPOSE_PREVIOUS && !before_.isNull()) {
      canvas_ = before_;
      before_ = QImage();
    }
  }

  void Draw(const FrameRecord& f) {
    if (f.indices.empty()) return;
    for (int y = 0; y < f.clipped.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(canvas_.scanLine(f.clipped.top() + y)) + f.clipped.left();
      const BYTE* idx = &f.indices[std::size_t(y) * std::size_t(f.clipped.width())];
      for (int x = 0; x < f.clipped.width(); ++x) {
        if (int(idx[x]) != f.transparent) row[x] = f.palette[idx[x]];
      }
    }
  }

  std::mutex mutex_;
  ByteSourcePtr bytes_;
  QSize canvas_size_;
  std::size_t frame_count_;
  bool decoded_ = false;
  std::vector<FrameRecord> frames_;
  QImage canvas_;  // composed up to frame next_ - 1
  QImage before_;  // the canvas before a frame that is disposed to previous
  std::size_t next_ = 0;
};

class CGifFrame : public CFrameDecode {
 public:
  CGifFrame(FrameInfo info, std::shared_ptr<GifComposer> composer, std::size_t index)
      : CFrameDecode(std::move(info)), composer_(std::move(composer)), index_(index) {}
  HRESULT Render(QImage* out) override { return composer_->Compose(index_, out); }

 private:
  std::shared_ptr<GifComposer> composer_;
  std::size_t index_;
};

}  // namespace

HRESULT CreateGifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    GifStructure s;
    if (!Walk(bytes, false, &s)) return WINCODEC_ERR_BADHEADER;
    auto composer = std::make_shared<GifComposer>(bytes, s.canvas, s.frames.size());
    std::vector<BitmapFrameDecodePtr> frames;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
      FrameInfo info;
      info.width = UINT(s.canvas.width());
      info.height = UINT(s.canvas.height());
      info.format = PixelFormat::BGRA32;
      info.delay_ms = s.frames[i].delay_ms;
      frames.push_back(std::make_shared<CGifFrame>(std::move(info), composer, i));
    }
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Gif, std::move(frames), s.loop_count);
    return S_OK;
  });
}

}  // namespace imaging
