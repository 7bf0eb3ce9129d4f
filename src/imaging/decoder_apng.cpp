#include "imaging/decoder_apng.h"

#include "imaging/decoder_png.h"
#include "imaging/frame_canvas.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"
#include "imaging/png_rows.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <mutex>

#include <png.h>
#include <zlib.h>

namespace imaging {
namespace {

constexpr std::size_t kMaxFrames = 65535;
// iCCP is the only large chunk worth sharing; a file with more is not worth playing.
constexpr qsizetype kMaxSharedBytes = 16 << 20;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
std::uint16_t Be16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }

void PutBe32(QByteArray& out, std::uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

std::uint32_t Crc(std::uint32_t crc, const void* data, std::size_t size) {
  return std::uint32_t(crc32(crc, static_cast<const Bytef*>(data), uInt(size)));
}

void AppendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  PutBe32(out, std::uint32_t(data.size()));
  const qsizetype at = out.size();
  out.append(type, 4);
  out.append(data);
  PutBe32(out, Crc(0, out.constData() + at, std::size_t(data.size()) + 4));
}

bool IsShared(const char* type) {
  static const char* const kShared[] = {"PLTE", "tRNS", "iCCP", "gAMA", "cHRM", "sRGB", "sBIT"};
  for (const char* s : kShared) {
    if (std::memcmp(type, s, 4) == 0) return true;
  }
  return false;
}

bool ReadExact(CByteReader& r, std::int64_t at, void* data, std::int64_t size) {
  return r.Seek(at) && r.Read(data, size) == size;
}

}  // namespace

bool WalkApng(const CByteSource& bytes, ApngStructure* out) {
  auto reader = bytes.Open();
  if (!reader) return false;
  CByteReader& r = *reader;
  const std::int64_t size = r.Size();
  unsigned char sig[8];
  if (!ReadExact(r, 0, sig, 8) || std::memcmp(sig, "\x89PNG\r\n\x1A\n", 8) != 0) return false;

  bool have_actl = false, seen_idat = false, ended = false;
  std::uint32_t declared = 0, sequence = 0;
  qsizetype shared_bytes = 0;
  ApngFrameRecord current;
  bool in_frame = false;
  std::int64_t pos = 8;
  // Control chunks are read whole and must pass their CRC.
  auto read_checked = [&](std::int64_t at, std::uint32_t length, const char* type, QByteArray* data) {
    data->resize(qsizetype(length) + 4);
    if (!ReadExact(r, at, data->data(), qsizetype(length) + 4)) return false;
    const std::uint32_t stored = Be32(reinterpret_cast<const unsigned char*>(data->constData()) + length);
    data->chop(4);
    return Crc(Crc(0, type, 4), data->constData(), length) == stored;
  };
  auto next_sequence = [&](const unsigned char* p) { return Be32(p) == sequence++; };

  for (;;) {
    if (size - pos < 12) break;
    unsigned char head[8];
    if (!ReadExact(r, pos, head, 8)) break;
    const std::uint32_t length = Be32(head);
    const char* type = reinterpret_cast<const char*>(head + 4);
    if (length > kMaxChunkLength || size - pos - 12 < std::int64_t(length)) break;
    const std::int64_t data_at = pos + 8;
    pos = data_at + length + 4;
    QByteArray data;

    if (out->ihdr.isEmpty()) {
      // IHDR comes first; the canvas is its size.
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || !read_checked(data_at, length, type, &data)) return false;
      const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
      const std::uint32_t w = Be32(p), h = Be32(p + 4);
      if (!IsAcceptableSize(w, h)) return false;
      out->canvas = QSize(int(w), int(h));
      out->ihdr = data;
      continue;
    }
    if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
      break;
    }
    if (std::memcmp(type, "acTL", 4) == 0) {
      if (seen_idat || have_actl) continue;
      if (length != 8 || !read_checked(data_at, length, type, &data)) return false;
      const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
      declared = Be32(p);
      out->plays = Be32(p + 4);
      if (declared == 0 || declared > kMaxChunkLength) return false;
      have_actl = true;
      continue;
    }
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (!seen_idat && !have_actl) return false;  // a still PNG
      seen_idat = true;
      if (in_frame && out->frames.empty() && out->default_is_first) {
        std::uint32_t crc = 0;
        unsigned char stored[4];
        if (!ReadExact(r, data_at + length, stored, 4)) break;
        crc = Be32(stored);
        // The IDAT run of the default image is one unbroken sequence of chunks.
        if (!current.data.empty() && current.data.back().fdat) break;
        current.data.push_back({data_at, length, Crc(0, "IDAT", 4), crc, false});
      }
      continue;
    }
    if (!have_actl) {
      if (!seen_idat && IsShared(type) && shared_bytes + qsizetype(length) + 12 <= kMaxSharedBytes &&
          read_checked(data_at, length, type, &data)) {
        QByteArray chunk;
        AppendChunk(chunk, type, data);
        shared_bytes += chunk.size();
        out->shared.push_back(chunk);
      }
      continue;
    }
    if (std::memcmp(type, "fcTL", 4) == 0) {
      // The frame before is complete, whatever this chunk holds.
      if (in_frame) {
        in_frame = false;
        if (current.data.empty()) break;
        out->frames.push_back(std::move(current));
        current = ApngFrameRecord();
      }
      if (out->frames.size() >= std::min<std::size_t>(declared, kMaxFrames)) break;
      if (length != 26 || !read_checked(data_at, length, type, &data)) break;
      const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
      if (!next_sequence(p)) break;
      const std::uint32_t w = Be32(p + 4), h = Be32(p + 8), x = Be32(p + 12), y = Be32(p + 16);
      const std::uint16_t num = Be16(p + 20), den = Be16(p + 22);
      const int dispose = p[24], blend = p[25];
      if (w == 0 || h == 0 || w > kMaxChunkLength || h > kMaxChunkLength || x > kMaxChunkLength ||
          y > kMaxChunkLength || dispose > 2 || blend > 1) {
        break;
      }
      if (!seen_idat) {
        // Before the image data: the default image is frame 0 and must be the whole canvas.
        if (!out->frames.empty() || x != 0 || y != 0 || QSize(int(w), int(h)) != out->canvas) return false;
        out->default_is_first = true;
      }
      current.drawn = std::uint64_t(x) + w <= std::uint64_t(out->canvas.width()) &&
                      std::uint64_t(y) + h <= std::uint64_t(out->canvas.height());
      current.rect = current.drawn ? QRect(int(x), int(y), int(w), int(h)) : QRect();
      current.delay_ms = UINT(std::uint32_t(num) * 1000u / (den ? den : 100u));
      // Previous on the first frame means background.
      current.dispose = (dispose == 2 && out->frames.empty()) ? 1 : dispose;
      current.blend = blend;
      in_frame = true;
      continue;
    }
    if (std::memcmp(type, "fdAT", 4) == 0) {
      if (!seen_idat || !in_frame || length < 4) break;
      unsigned char seq[4];
      if (!ReadExact(r, data_at, seq, 4) || !next_sequence(seq)) break;
      if (out->frames.empty() && out->default_is_first) break;  // frame 0 is the IDAT data
      unsigned char stored[4];
      if (!ReadExact(r, data_at + length, stored, 4)) break;
      current.data.push_back({data_at + 4, length - 4, Crc(Crc(0, "fdAT", 4), seq, 4), Be32(stored), true});
      continue;
    }
    if (!seen_idat && IsShared(type) && shared_bytes + qsizetype(length) + 12 <= kMaxSharedBytes &&
        read_checked(data_at, length, type, &data)) {
      QByteArray chunk;
      AppendChunk(chunk, type, data);
      shared_bytes += chunk.size();
      out->shared.push_back(chunk);
    }
  }
  // A frame still open is complete only when the file ends properly.
  if (ended && in_frame && !current.data.empty()) out->frames.push_back(std::move(current));
  return have_actl && !out->frames.empty();
}

namespace {

// The PNG made for one frame, read by libpng as one stream: bytes in memory and ranges of the file
// whose CRC is checked as they pass.
class FrameStream {
 public:
  struct Segment {
    QByteArray bytes;
    std::int64_t offset = -1;  // a file range when >= 0
    std::uint32_t length = 0;
    std::uint32_t crc_init = 0;
    std::uint32_t crc = 0;
  };

  FrameStream(CByteReader& reader, std::vector<Segment> segments)
      : reader_(reader), segments_(std::move(segments)) {}

  // Bytes given, or -1 when a range cannot be read or fails its CRC.
  std::int64_t Read(unsigned char* out, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size && index_ < segments_.size()) {
      Segment& s = segments_[index_];
      const std::int64_t total = s.offset >= 0 ? std::int64_t(s.length) : std::int64_t(s.bytes.size());
      if (at_ == 0 && s.offset >= 0) {
        if (!reader_.Seek(s.offset)) return -1;
        running_ = s.crc_init;
      }
      const std::int64_t n = std::min(size - done, total - at_);
      if (s.offset >= 0) {
        if (reader_.Read(out + done, n) != n) return -1;
        running_ = Crc(running_, out + done, std::size_t(n));
      } else {
        std::memcpy(out + done, s.bytes.constData() + at_, std::size_t(n));
      }
      done += n;
      at_ += n;
      if (at_ == total) {
        if (s.offset >= 0 && running_ != s.crc) return -1;
        ++index_;
        at_ = 0;
      }
    }
    return done;
  }

 private:
  CByteReader& reader_;
  std::vector<Segment> segments_;
  std::size_t index_ = 0;
  std::int64_t at_ = 0;
  std::uint32_t running_ = 0;
};

void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}
void StreamReadFn(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<FrameStream*>(png_get_io_ptr(png));
  if (stream->Read(data, std::int64_t(length)) != std::int64_t(length)) png_error(png, "frame data");
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

bool ReadHeader(PngReader& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_info(s.png, s.info);
  return true;
}

// Decodes frame f as straight BGRA of its own size. Data cut short or failing its CRC keeps the
// rows decoded before it; the rest stays transparent.
HRESULT DecodeFrame(CByteReader& reader, const ApngStructure& s, const ApngFrameRecord& f, QImage* out) {
  std::vector<FrameStream::Segment> segments;
  QByteArray head("\x89PNG\r\n\x1A\n", 8);
  QByteArray ihdr = s.ihdr;
  auto put = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) ihdr[at + i] = char(v >> (24 - 8 * i));
  };
  put(0, std::uint32_t(f.rect.width()));
  put(4, std::uint32_t(f.rect.height()));
  AppendChunk(head, "IHDR", ihdr);
  for (const QByteArray& chunk : s.shared) head.append(chunk);
  segments.push_back({head});
  for (const ApngFrameRecord::Data& d : f.data) {
    QByteArray chunk_head;
    PutBe32(chunk_head, d.length);
    chunk_head.append("IDAT", 4);
    segments.push_back({chunk_head});
    segments.push_back({QByteArray(), d.offset, d.length, d.crc_init, d.crc});
    // Our CRC of the renamed chunk is not needed: the original's was checked on the way.
    segments.push_back({QByteArray(4, '\0')});
  }
  QByteArray tail;
  AppendChunk(tail, "IEND", QByteArray());
  segments.push_back({tail});
  FrameStream stream(reader, std::move(segments));

  PngReader p;
  p.png = CreatePngReadStruct(ErrorFn, WarningFn);
  if (!p.png) return E_OUTOFMEMORY;
  p.info = png_create_info_struct(p.png);
  if (!p.info) return E_OUTOFMEMORY;
  png_set_read_fn(p.png, &stream, StreamReadFn);
  png_set_crc_action(p.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  if (!ReadHeader(p) || !SetBgraTransforms(p.png, p.info)) return WINCODEC_ERR_BADIMAGE;
  if (png_get_image_width(p.png, p.info) != UINT(f.rect.width()) ||
      png_get_image_height(p.png, p.info) != UINT(f.rect.height())) {
    return WINCODEC_ERR_BADIMAGE;
  }
  QImage image;
  HRESULT hr = AllocateImage(UINT(f.rect.width()), UINT(f.rect.height()), QImage::Format_ARGB32, &image);
  if (FAILED(hr)) return hr;
  image.fill(Qt::transparent);
  p.rows.resize(std::size_t(f.rect.height()));
  for (int y = 0; y < f.rect.height(); ++y) p.rows[std::size_t(y)] = image.scanLine(y);
  ReadAllRows(p.png, p.rows.data());  // a frame cut short keeps the rows read
  *out = std::move(image);
  return S_OK;
}

// Straight-alpha source over destination.
QRgb Over(QRgb s, QRgb d) {
  const std::uint32_t sa = qAlpha(s);
  if (sa == 255) return s;
  if (sa == 0) return d;
  const std::uint32_t da = qAlpha(d);
  const std::uint32_t ws = sa * 255, wd = da * (255 - sa), a = ws + wd;
  auto mix = [&](std::uint32_t sc, std::uint32_t dc) { return int((sc * ws + dc * wd + a / 2) / a); };
  return qRgba(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)), mix(qBlue(s), qBlue(d)), int((a + 127) / 255));
}

class ApngComposer {
 public:
  ApngComposer(ByteSourcePtr bytes, ApngStructure s) : bytes_(std::move(bytes)), s_(std::move(s)) {}

  HRESULT Compose(std::size_t index, QImage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= s_.frames.size()) return E_INVALIDARG;
    if (next_ == 0 || index + 1 < next_) {
      HRESULT hr = canvas_.Reset(s_.canvas);
      if (FAILED(hr)) return hr;
      next_ = 0;
    }
    std::unique_ptr<CByteReader> reader;
    while (next_ <= index) {
      if (next_ > 0) Dispose(s_.frames[next_ - 1]);
      const ApngFrameRecord& f = s_.frames[next_];
      HRESULT hr = S_OK;
      if (f.drawn) {
        if (f.dispose == 2) hr = canvas_.SaveArea(f.rect);
        if (SUCCEEDED(hr) && !reader) {
          reader = bytes_->Open();
          if (!reader) hr = E_FAIL;
        }
        QImage pixels;
        if (SUCCEEDED(hr)) hr = DecodeFrame(*reader, s_, f, &pixels);
        if (SUCCEEDED(hr)) Draw(f, pixels);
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
  void Draw(const ApngFrameRecord& f, const QImage& pixels) {
    for (int y = 0; y < f.rect.height(); ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
      auto* row = reinterpret_cast<QRgb*>(canvas_.Image().scanLine(f.rect.top() + y)) + f.rect.left();
      if (f.blend == 0) {
        std::memcpy(row, in, std::size_t(f.rect.width()) * 4);
      } else {
        for (int x = 0; x < f.rect.width(); ++x) row[x] = Over(in[x], row[x]);
      }
    }
  }

  void Dispose(const ApngFrameRecord& f) {
    if (!f.drawn) return;
    if (f.dispose == 1) {
      canvas_.ClearArea(f.rect);
    } else if (f.dispose == 2) {
      canvas_.RestoreArea(f.rect);
    }
  }

  std::mutex mutex_;
  const ByteSourcePtr bytes_;
  const ApngStructure s_;
  CFrameCanvas canvas_;  // composed up to frame next_ - 1
  std::size_t next_ = 0;
};

using CApngFrame = CComposedFrame<ApngComposer>;

}  // namespace

HRESULT CreatePngOrApngDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    // The still decoder reads the header chunks (profile, EXIF, resolution) for both.
    BitmapDecoderPtr still;
    HRESULT hr = CreatePngDecoder(bytes, &still);
    if (FAILED(hr)) return hr;
    ApngStructure s;
    BitmapFrameDecodePtr first;
    if (!WalkApng(*bytes, &s) || FAILED(still->GetFrame(0, &first))) {
      *decoder = std::move(still);
      return S_OK;
    }
    auto* header = dynamic_cast<CFrameDecode*>(first.get());
    FrameInfo info = header ? header->Info() : FrameInfo();
    if (info.width != UINT(s.canvas.width()) || info.height != UINT(s.canvas.height())) {
      *decoder = std::move(still);
      return S_OK;
    }
    info.format = PixelFormat::BGRA32;
    const UINT plays = s.plays;
    std::vector<UINT> delays;
    for (const ApngFrameRecord& f : s.frames) delays.push_back(f.delay_ms);
    auto composer = std::make_shared<ApngComposer>(bytes, std::move(s));
    std::vector<BitmapFrameDecodePtr> frames;
    frames.reserve(delays.size());
    for (std::size_t i = 0; i < delays.size(); ++i) {
      info.delay_ms = delays[i];
      frames.push_back(std::make_shared<CApngFrame>(info, composer, i));
    }
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Apng, std::move(frames), plays);
    return S_OK;
  });
}

}  // namespace imaging
