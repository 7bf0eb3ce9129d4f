#include "imaging/decoder_gif.h"

#include "imaging/frame_canvas.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <gif_lib.h>

namespace imaging {
namespace {

constexpr std::size_t kMaxFrames = 65535;

std::atomic<std::uint64_t> g_frames_decoded{0};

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

// giflib keeps a copy of every image descriptor it reads (with its colour table); we keep our own
// records, so drop its copies as we go and a file of many frames costs no more than one.
void ForgetSavedImages(GifFileType* gif) {
  GifFreeSavedImages(gif);
  gif->SavedImages = nullptr;
  gif->ImageCount = 0;
}

struct FrameRecord {
  std::int64_t offset = 0;  // of the image separator, where the frame is read again
  QRect rect;               // as stored, in screen coordinates
  QRect visible;            // the part on the logical screen; empty: never drawn, never decoded
  int transparent = -1;
  int disposal = 0;
  UINT delay_ms = 0;
};

struct GifStructure {
  QSize stored_screen;  // as the header gives it, to recognise the file when it is read again
  QRect canvas;         // the picture, in screen coordinates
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

// Reads the records of a GIF without decompressing any image data. A file cut short keeps the
// frames whose descriptors were read. False when not even one frame is there.
bool Walk(const ByteSourcePtr& bytes, GifStructure* out) {
  auto reader = bytes->Open();
  if (!reader) return false;
  int error = 0;
  GifPtr gif(DGifOpen(reader.get(), ReadFn, &error));
  if (!gif) return false;
  out->stored_screen = QSize(gif->SWidth, gif->SHeight);
  QSize screen = out->stored_screen;
  QRect covered;
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  bool have_gcb = false;
  for (;;) {
    const std::int64_t at = reader->Pos();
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
    ForgetSavedImages(gif.get());
    if (out->frames.size() >= kMaxFrames) break;
    const GifImageDesc& d = gif->Image;
    // A screen of no size: browsers take the first frame's.
    if (out->frames.empty() && screen.isEmpty()) screen = QSize(d.Width, d.Height);
    FrameRecord f;
    f.offset = at;
    f.rect = QRect(d.Left, d.Top, d.Width, d.Height);
    f.visible = f.rect.intersected(QRect(QPoint(0, 0), screen));
    if (f.visible.isEmpty()) f.visible = QRect();
    if (have_gcb) {
      f.transparent = gcb.TransparentColor;
      f.disposal = gcb.DisposalMode;
      f.delay_ms = UINT(std::max(gcb.DelayTime, 0)) * 10;
    }
    have_gcb = false;
    if (!f.visible.isEmpty()) covered = covered.united(f.visible);
    out->frames.push_back(f);
    // Step over the image data without decompressing it.
    int code_size = 0;
    GifByteType* block = nullptr;
    bool complete = DGifGetCode(gif.get(), &code_size, &block) != GIF_ERROR;
    while (complete && block) complete = DGifGetCodeNext(gif.get(), &block) != GIF_ERROR;
    if (!complete) break;
  }
  if (out->frames.empty() || screen.isEmpty()) return false;
  out->canvas = covered.isEmpty() ? QRect(0, 0, 1, 1) : covered;
  return true;
}

// One pass over the file that decodes chosen frames onto a canvas.
class FramePass {
 public:
  HRESULT Open(const CByteSource& bytes, QSize stored_screen) {
    reader_ = bytes.Open();
    if (!reader_) return E_FAIL;
    int error = 0;
    gif_.reset(DGifOpen(reader_.get(), ReadFn, &error));
    // The file may have been rewritten since its structure was read.
    if (!gif_ || QSize(gif_->SWidth, gif_->SHeight) != stored_screen) return WINCODEC_ERR_BADIMAGE;
    return S_OK;
  }

  // Draws the visible part of f on canvas, whose top left is origin on the screen. A frame whose
  // data is cut short or corrupt keeps the rows that were read.
  HRESULT Draw(const FrameRecord& f, QPoint origin, QImage& canvas) {
    if (!reader_->Seek(f.offset)) return WINCODEC_ERR_BADIMAGE;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(gif_.get()) == GIF_ERROR) {
      return WINCODEC_ERR_BADIMAGE;
    }
    ForgetSavedImages(gif_.get());
    const GifImageDesc& d = gif_->Image;
    if (QRect(d.Left, d.Top, d.Width, d.Height) != f.rect) return WINCODEC_ERR_BADIMAGE;
    const std::vector<QRgb> palette = Palette(d.ColorMap ? d.ColorMap : gif_->SColorMap);
    g_frames_decoded.fetch_add(1, std::memory_order_relaxed);
    line_.resize(std::size_t(d.Width));
    const QRect& v = f.visible;
    // Interlaced rows come in four passes.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int row = start; row < d.Height; row += step) {
        if (DGifGetLine(gif_.get(), line_.data(), d.Width) == GIF_ERROR) return S_OK;
        const int y = d.Top + row;
        if (y < v.top() || y > v.bottom()) continue;
        auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(y - origin.y())) + (v.left() - origin.x());
        const GifPixelType* in = line_.data() + (v.left() - d.Left);
        for (int x = 0; x < v.width(); ++x) {
          if (int(in[x]) != f.transparent) out[x] = palette[in[x]];
        }
        // Rows below the screen need not be decompressed.
        if (!d.Interlace && y == v.bottom()) return S_OK;
      }
    }
    return S_OK;
  }

 private:
  std::unique_ptr<CByteReader> reader_;
  GifPtr gif_;
  std::vector<GifPixelType> line_;
};

// The canvas composed so far, shared by the frames of one decoder: frames asked for in order are
// each composed on the one before, and only a step back starts again from the first frame.
class GifComposer {
 public:
  GifComposer(ByteSourcePtr bytes, GifStructure s) : bytes_(std::move(bytes)), s_(std::move(s)) {}

  HRESULT Compose(std::size_t index, QImage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= s_.frames.size()) return E_INVALIDARG;
    if (next_ == 0 || index + 1 < next_) {
      HRESULT hr = canvas_.Reset(s_.canvas.size());
      if (FAILED(hr)) return hr;
      next_ = 0;
    }
    FramePass pass;
    bool opened = false;
    while (next_ <= index) {
      if (next_ > 0) Dispose(s_.frames[next_ - 1]);
      const FrameRecord& f = s_.frames[next_];
      HRESULT hr = S_OK;
      if (f.disposal == DISPOSE_PREVIOUS) hr = canvas_.SaveArea(Area(f));
      if (SUCCEEDED(hr) && !f.visible.isEmpty()) {
        if (!opened) {
          hr = pass.Open(*bytes_, s_.stored_screen);
          opened = SUCCEEDED(hr);
        }
        if (SUCCEEDED(hr)) hr = pass.Draw(f, s_.canvas.topLeft(), canvas_.Image());
      }
      if (FAILED(hr)) {
        next_ = 0;  // the canvas is half made: start again next time
        return hr;
      }
      ++next_;
    }
    return canvas_.CopyOut(out);
  }

 private:
  // The frame's area on the canvas.
  QRect Area(const FrameRecord& f) const { return f.visible.translated(-s_.canvas.topLeft()); }

  void Dispose(const FrameRecord& f) {
    if (f.disposal == DISPOSE_BACKGROUND) {
      canvas_.ClearArea(Area(f));
    } else if (f.disposal == DISPOSE_PREVIOUS) {
      canvas_.RestoreArea(Area(f));
    }
  }

  std::mutex mutex_;
  const ByteSourcePtr bytes_;
  const GifStructure s_;
  CFrameCanvas canvas_;  // composed up to frame next_ - 1
  std::size_t next_ = 0;
};

using CGifFrame = CComposedFrame<GifComposer>;

}  // namespace

HRESULT CreateGifDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    GifStructure s;
    if (!Walk(bytes, &s)) return WINCODEC_ERR_BADHEADER;
    if (!IsAcceptableSize(UINT(s.canvas.width()), UINT(s.canvas.height()))) return WINCODEC_ERR_VALUEOUTOFRANGE;
    FrameInfo info;
    info.width = UINT(s.canvas.width());
    info.height = UINT(s.canvas.height());
    info.format = PixelFormat::BGRA32;
    const UINT loops = s.loop_count;
    std::vector<UINT> delays;
    delays.reserve(s.frames.size());
    for (const FrameRecord& f : s.frames) delays.push_back(f.delay_ms);
    auto composer = std::make_shared<GifComposer>(bytes, std::move(s));
    std::vector<BitmapFrameDecodePtr> frames;
    frames.reserve(delays.size());
    for (std::size_t i = 0; i < delays.size(); ++i) {
      info.delay_ms = delays[i];
      frames.push_back(std::make_shared<CGifFrame>(info, composer, i));
    }
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Gif, std::move(frames), loops);
    return S_OK;
  });
}

std::uint64_t GifFramesDecoded() { return g_frames_decoded.load(std::memory_order_relaxed); }

}  // namespace imaging
