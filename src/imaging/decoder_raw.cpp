#include "imaging/decoder_raw.h"

#include "imaging/decoder_jpeg.h"
#include "imaging/exif_reader.h"
#include "imaging/exif_writer.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"
#include "imaging/tiff_ifd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include <libraw/libraw.h>

namespace imaging {
namespace {

constexpr std::size_t kMaxExifBytes = 1 << 20;

bool At(const QByteArray& b, qsizetype at, const char* magic, qsizetype n) {
  return b.size() >= at + n && std::memcmp(b.constData() + at, magic, std::size_t(n)) == 0;
}

std::uint32_t Be32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// ---- ISO base media boxes (CR3) ----

struct Box {
  qsizetype body = 0;  // where the payload starts
  qsizetype end = 0;
};

// The size of the box at "at" (32-bit, 64-bit, or 0 for "to the end") and its header length; false
// when it does not fit between at and to.
bool BoxSize(const QByteArray& b, qsizetype at, qsizetype to, std::uint64_t* size, qsizetype* header) {
  *size = Be32(b, at);
  *header = 8;
  if (*size == 1) {
    if (to - at < 16) return false;
    *size = std::uint64_t(Be32(b, at + 8)) << 32 | Be32(b, at + 12);
    *header = 16;
  } else if (*size == 0) {
    *size = std::uint64_t(to - at);
  }
  return *size >= std::uint64_t(*header) && *size <= std::uint64_t(to - at);
}

// The first box of the type between from and to, or false.
bool FindBox(const QByteArray& b, qsizetype from, qsizetype to, const char* type, Box* out) {
  qsizetype at = from;
  for (int guard = 0; guard < 4096 && to - at >= 8; ++guard) {
    std::uint64_t size = 0;
    qsizetype header = 0;
    if (!BoxSize(b, at, to, &size, &header)) return false;
    if (std::memcmp(b.constData() + at + 4, type, 4) == 0) {
      *out = {at + header, at + qsizetype(size)};
      return true;
    }
    at += qsizetype(size);
  }
  return false;
}

const char kCanonUuid[] = "\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48";

// LibRaw's CR3 parser can loop for ever on a box whose 64-bit size is 0 or does not fit its parent,
// so LibRaw sees a CR3 only when every box of the containers it walks fits.
bool Cr3BoxesSound(const QByteArray& b, qsizetype from, qsizetype to, int depth) {
  static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "dinf", "uuid"};
  qsizetype at = from;
  for (int guard = 0; to - at >= 8; ++guard) {
    if (guard > 4096 || depth > 8) return false;
    std::uint64_t size = 0;
    qsizetype header = 0;
    if (!BoxSize(b, at, to, &size, &header)) return false;
    for (const char* type : kContainers) {
      if (std::memcmp(b.constData() + at + 4, type, 4) != 0) continue;
      const bool uuid = std::strcmp(type, "uuid") == 0;
      const qsizetype body = at + header + (uuid ? 16 : 0);
      if (body > at + qsizetype(size)) return false;
      // Of the uuid boxes only Canon's holds boxes (others hold XMP or a preview record).
      if (uuid && std::memcmp(b.constData() + at + header, kCanonUuid, 16) != 0) continue;
      if (!Cr3BoxesSound(b, body, at + qsizetype(size), depth + 1)) return false;
    }
    at += qsizetype(size);
  }
  return true;
}

// ---- joining TIFF directories ----

class TiffWriter {
 public:
  explicit TiffWriter(bool big_endian) : be_(big_endian) {
    out_.insert(out_.end(), {BYTE(be_ ? 'M' : 'I'), BYTE(be_ ? 'M' : 'I')});
    Put16(42);
    Put32(8);
  }

  struct Field {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<BYTE> value;  // in the block's byte order
  };

  // Writes a directory; returns its offset.
  std::uint32_t Directory(std::vector<Field> fields) {
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    if (out_.size() % 2) out_.push_back(0);
    const auto start = std::uint32_t(out_.size());
    Put16(std::uint16_t(fields.size()));
    const std::size_t entries = out_.size();
    out_.resize(out_.size() + fields.size() * 12 + 4, 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      const std::size_t e = entries + i * 12;
      Set16(e, f.tag);
      Set16(e + 2, f.type);
      Set32(e + 4, f.count);
      if (f.value.size() <= 4) {
        std::copy(f.value.begin(), f.value.end(), out_.begin() + std::ptrdiff_t(e + 8));
      } else {
        if (out_.size() % 2) out_.push_back(0);
        Set32(e + 8, std::uint32_t(out_.size()));
        out_.insert(out_.end(), f.value.begin(), f.value.end());
      }
    }
    return start;
  }

  std::vector<BYTE> Bytes() && { return std::move(out_); }
  std::vector<BYTE> Long(std::uint32_t v) const {
    return be_ ? std::vector<BYTE>{BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)}
               : std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  }
  // Patches a LONG field's value of the directory at dir.
  void SetPointer(std::uint32_t dir, std::uint16_t tag, std::uint32_t value) {
    const std::uint16_t n = Get16(dir);
    for (std::uint16_t i = 0; i < n; ++i) {
      if (Get16(dir + 2 + i * 12u) == tag) Set32(dir + 2 + i * 12u + 8, value);
    }
  }

 private:
  void Put16(std::uint16_t v) {
    out_.resize(out_.size() + 2);
    Set16(out_.size() - 2, v);
  }
  void Put32(std::uint32_t v) {
    out_.resize(out_.size() + 4);
    Set32(out_.size() - 4, v);
  }
  void Set16(std::size_t at, std::uint16_t v) {
    out_[at] = BYTE(be_ ? v >> 8 : v);
    out_[at + 1] = BYTE(be_ ? v : v >> 8);
  }
  void Set32(std::size_t at, std::uint32_t v) {
    const std::vector<BYTE> b = Long(v);
    std::copy(b.begin(), b.end(), out_.begin() + std::ptrdiff_t(at));
  }
  std::uint16_t Get16(std::size_t at) const {
    return be_ ? std::uint16_t(out_[at] << 8 | out_[at + 1]) : std::uint16_t(out_[at] | out_[at + 1] << 8);
  }

  bool be_;
  std::vector<BYTE> out_;
};

// The first directory of a TIFF block as fields, without the sub-directory pointers.
bool Fields(const QByteArray& block, bool* big_endian, std::vector<TiffWriter::Field>* out) {
  CTiffDirectories dirs;
  const auto* data = reinterpret_cast<const BYTE*>(block.constData());
  if (!dirs.Parse(data, std::size_t(block.size()))) return false;
  *big_endian = dirs.BigEndian();
  for (const CTiffDirectories::Entry& e : dirs.Entries(CTiffDirectories::kMain)) {
    if (e.tag == CTiffDirectories::kExifPointerTag || e.tag == CTiffDirectories::kGpsPointerTag || e.tag == 330) continue;
    const std::size_t element = CTiffDirectories::TypeSize(e.type);
    const std::uint64_t bytes = std::uint64_t(element) * e.count;
    if (element == 0 || bytes > kMaxExifBytes || e.value_offset + bytes > std::size_t(block.size())) continue;
    out->push_back({e.tag, e.type, e.count, std::vector<BYTE>(data + e.value_offset, data + e.value_offset + bytes)});
  }
  return !out->empty();
}

std::vector<BYTE> Cr3Exif(const QByteArray& b) {
  Box moov, uuid;
  if (!FindBox(b, 0, b.size(), "moov", &moov)) return {};
  qsizetype from = moov.body;
  // moov may hold several uuid boxes; Canon's is the one with its identifier.
  for (;;) {
    if (!FindBox(b, from, moov.end, "uuid", &uuid)) return {};
    if (uuid.end - uuid.body >= 16 && std::memcmp(b.constData() + uuid.body, kCanonUuid, 16) == 0) break;
    from = uuid.end;
  }
  auto cmt = [&](const char* type) {
    Box box;
    return FindBox(b, uuid.body + 16, uuid.end, type, &box) ? b.mid(box.body, box.end - box.body) : QByteArray();
  };
  bool be = false, sub_be = false;
  std::vector<TiffWriter::Field> main, exif, gps;
  if (!Fields(cmt("CMT1"), &be, &main)) return {};
  if (!Fields(cmt("CMT2"), &sub_be, &exif) || sub_be != be) exif.clear();
  if (!Fields(cmt("CMT4"), &sub_be, &gps) || sub_be != be) gps.clear();
  TiffWriter w(be);
  if (!exif.empty()) main.push_back({CTiffDirectories::kExifPointerTag, 4, 1, w.Long(0)});
  if (!gps.empty()) main.push_back({CTiffDirectories::kGpsPointerTag, 4, 1, w.Long(0)});
  const std::uint32_t ifd0 = w.Directory(main);
  if (!exif.empty()) w.SetPointer(ifd0, CTiffDirectories::kExifPointerTag, w.Directory(exif));
  if (!gps.empty()) w.SetPointer(ifd0, CTiffDirectories::kGpsPointerTag, w.Directory(gps));
  return std::move(w).Bytes();
}

// The directories of a TIFF-like file; ORF and RW2 differ from TIFF only in their magic number.
std::vector<BYTE> TiffExif(const QByteArray& b) {
  if (b.size() < 8) return {};
  const bool patched = At(b, 0, "IIRO", 4) || At(b, 0, "IIRS", 4) || At(b, 0, "MMOR", 4) || At(b, 0, "IIU\0", 4);
  return GatherTiffMetadata(
      [&](std::uint64_t offset, void* data, std::size_t size) {
        if (offset > std::uint64_t(b.size()) || size > std::uint64_t(b.size()) - offset) return false;
        std::memcpy(data, b.constData() + offset, size);
        if (patched && offset < 4) {
          // The TIFF magic in the byte order the file uses.
          auto* p = static_cast<BYTE*>(data);
          const BYTE magic[4] = {BYTE(b[0]), BYTE(b[1]), BYTE(b[0] == 'I' ? 42 : 0), BYTE(b[0] == 'I' ? 0 : 42)};
          for (std::uint64_t i = offset; i < std::min<std::uint64_t>(4, offset + size); ++i) p[i - offset] = magic[i];
        }
        return true;
      },
      std::uint64_t(b.size()), kMaxExifBytes);
}

// A RAF carries a JPEG whose APP1 is the camera's EXIF.
std::vector<BYTE> RafExif(const QByteArray& b) {
  if (b.size() < 92) return {};
  const std::uint64_t at = Be32(b, 84), length = Be32(b, 88);
  if (at > std::uint64_t(b.size()) || length > std::uint64_t(b.size()) - at) return {};
  std::size_t offset = 0, size = 0;
  const auto* jpeg = reinterpret_cast<const BYTE*>(b.constData() + at);
  if (!FindJpegExif(jpeg, std::size_t(length), &offset, &size)) return {};
  return std::vector<BYTE>(jpeg + offset, jpeg + offset + size);
}

// ---- LibRaw ----

// Decoders may read a little past the end of the data (padding); more means the data is not there.
constexpr std::uint64_t kMissingAllowed = 4096;

// The file for LibRaw, counting what it asks for beyond the end: LibRaw's decoders read a file
// whose data was cut away as zeros, which would make a picture of nothing.
class CountingStream : public LibRaw_buffer_datastream {
 public:
  CountingStream(void* data, std::size_t size) : LibRaw_buffer_datastream(data, size) {}
  int read(void* ptr, size_t size, size_t count) override {
    const int got = LibRaw_buffer_datastream::read(ptr, size, count);
    if (got >= 0 && std::size_t(got) < count) missing += std::uint64_t(count - std::size_t(got)) * size;
    return got;
  }
  int get_char() override {
    const int c = LibRaw_buffer_datastream::get_char();
    if (c < 0) ++missing;
    return c;
  }
  // Data said to lie beyond the end counts as missing, however little is then read of it.
  int seek(INT64 offset, int whence) override {
    const INT64 base = whence == SEEK_CUR ? tell() : whence == SEEK_END ? size() : 0;
    if (offset > 0 && base + offset > size()) missing += std::uint64_t(base + offset - size()) + kMissingAllowed + 1;
    return LibRaw_buffer_datastream::seek(offset, whence);
  }
  std::uint64_t missing = 0;
};

// One LibRaw session on the whole file (LibRaw wants random access to all of it).
struct RawSession {
  QByteArray file;
  std::unique_ptr<CountingStream> stream;
  std::unique_ptr<LibRaw> raw;

  bool Read(const CByteSource& bytes) { return bytes.ReadAll(&file); }

  bool Open() {
    if (At(file, 4, "ftypcrx ", 8) && !Cr3BoxesSound(file, 0, file.size(), 0)) return false;
    stream = std::make_unique<CountingStream>(file.data(), std::size_t(file.size()));
    raw = std::make_unique<LibRaw>(0);
    // The frame is the picture as stored; the EXIF orientation turns it.
    raw->imgdata.params.user_flip = 0;
    raw->imgdata.params.output_bps = 8;
    raw->imgdata.params.use_camera_wb = 1;
    if (raw->open_datastream(stream.get()) != LIBRAW_SUCCESS) return false;
    stream->missing = 0;
    return true;
  }
};

// A CR3's preview JPEG (in the PRVW box of its preview uuid box), for files LibRaw cannot open.
QByteArray Cr3Preview(const QByteArray& b) {
  static const char kPreviewUuid[] = "\xea\xf4\x2b\x5e\x1c\x98\x4b\x88\xb9\xfb\xb7\xdc\x40\x6e\x4d\x16";
  qsizetype from = 0;
  Box uuid, prvw;
  for (;;) {
    if (!FindBox(b, from, b.size(), "uuid", &uuid)) return {};
    if (uuid.end - uuid.body >= 16 && std::memcmp(b.constData() + uuid.body, kPreviewUuid, 16) == 0) break;
    from = uuid.end;
  }
  // The box starts with 8 bytes of its own before PRVW.
  if (!FindBox(b, uuid.body + 24, uuid.end, "PRVW", &prvw)) return {};
  const qsizetype soi = b.indexOf(QByteArray("\xFF\xD8\xFF", 3), prvw.body);
  if (soi < 0 || soi >= prvw.end) return {};
  return b.mid(soi, prvw.end - soi);
}

int OrientationFromFlip(int flip) {
  switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

HRESULT ToImage(const libraw_processed_image_t* p, QImage* out) {
  if (!p || p->type != LIBRAW_IMAGE_BITMAP || p->bits != 8 || (p->colors != 3 && p->colors != 1)) {
    return WINCODEC_ERR_BADIMAGE;
  }
  if (std::uint64_t(p->width) * p->height * p->colors > p->data_size) return WINCODEC_ERR_BADIMAGE;
  QImage image;
  HRESULT hr = AllocateImage(p->width, p->height, QImage::Format_RGB32, &image);
  if (FAILED(hr)) return hr;
  for (int y = 0; y < int(p->height); ++y) {
    const unsigned char* in = p->data + std::size_t(y) * p->width * p->colors;
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < int(p->width); ++x, in += p->colors) {
      row[x] = p->colors == 3 ? qRgb(in[0], in[1], in[2]) : qRgb(in[0], in[0], in[0]);
    }
  }
  *out = std::move(image);
  return S_OK;
}

struct RawInfo {
  UINT half_width = 0, half_height = 0;
  bool developable = true;  // false: LibRaw cannot open the file, its preview is all there is
  bool has_jpeg_preview = false;
};

class CRawFrame : public CFrameDecode {
 public:
  CRawFrame(FrameInfo info, RawInfo raw, ByteSourcePtr bytes)
      : CFrameDecode(std::move(info)), raw_(raw), bytes_(std::move(bytes)) {}

  HRESULT Render(QImage* out) override {
    HRESULT hr = Develop(false, out);
    if (SUCCEEDED(hr)) return hr;
    // Raw data that cannot be developed: the preview, when it shows the same picture.
    QImage preview;
    if (FAILED(Preview(info_.width, info_.height, true, &preview))) return hr;
    QImage scaled = preview.scaled(int(info_.width), int(info_.height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return E_OUTOFMEMORY;
    *out = std::move(scaled);
    return S_OK;
  }

  HRESULT RenderReduced(UINT min_width, UINT min_height, QImage* out) override {
    if (SUCCEEDED(Preview(min_width, min_height, false, out))) return S_OK;
    if (!raw_.developable) return Render(out);
    if (raw_.half_width >= min_width && raw_.half_height >= min_height && SUCCEEDED(Develop(true, out))) return S_OK;
    return Render(out);
  }

 private:
  HRESULT Develop(bool half, QImage* out) {
    if (!raw_.developable) return WINCODEC_ERR_BADIMAGE;
    RawSession s;
    if (!s.Read(*bytes_) || !s.Open()) return WINCODEC_ERR_BADHEADER;
    s.raw->imgdata.params.half_size = half ? 1 : 0;
    if (s.raw->unpack() != LIBRAW_SUCCESS || s.stream->missing > kMissingAllowed) return WINCODEC_ERR_BADIMAGE;
    if (s.raw->dcraw_process() != LIBRAW_SUCCESS) return WINCODEC_ERR_BADIMAGE;
    int error = 0;
    libraw_processed_image_t* image = s.raw->dcraw_make_mem_image(&error);
    if (!image) return WINCODEC_ERR_BADIMAGE;
    QImage pixels;
    HRESULT hr = ToImage(image, &pixels);
    LibRaw::dcraw_clear_mem(image);
    if (FAILED(hr)) return hr;
    if (!half && (UINT(pixels.width()) != info_.width || UINT(pixels.height()) != info_.height)) {
      return WINCODEC_ERR_BADIMAGE;
    }
    *out = std::move(pixels);
    return S_OK;
  }

  QByteArray PreviewJpeg() const {
    RawSession s;
    if (!s.Read(*bytes_)) return {};
    if (!raw_.developable) return Cr3Preview(s.file);
    if (!s.Open() || s.raw->unpack_thumb() != LIBRAW_SUCCESS || s.stream->missing > kMissingAllowed) return {};
    const libraw_thumbnail_t& t = s.raw->imgdata.thumbnail;
    if (t.tformat != LIBRAW_THUMBNAIL_JPEG || !t.thumb || t.tlength == 0) return {};
    return QByteArray(t.thumb, qsizetype(t.tlength));
  }

  // The embedded JPEG preview decoded at least min_width x min_height; any size when any_size.
  HRESULT Preview(UINT min_width, UINT min_height, bool any_size, QImage* out) {
    if (!raw_.has_jpeg_preview) return E_FAIL;
    const QByteArray jpeg = PreviewJpeg();
    if (jpeg.isEmpty()) return E_FAIL;
    BitmapDecoderPtr decoder;
    BitmapFrameDecodePtr frame;
    UINT w = 0, h = 0;
    if (FAILED(CreateJpegDecoder(CByteSource::FromMemory(jpeg), &decoder)) || FAILED(decoder->GetFrame(0, &frame)) ||
        FAILED(frame->GetSize(&w, &h))) {
      return E_FAIL;
    }
    // The same picture: the frame's proportions within 1%.
    const double expected = double(info_.width) / info_.height;
    if (std::abs(double(w) / h / expected - 1) > 0.01) return E_FAIL;
    if (!any_size && (w < min_width || h < min_height)) return E_FAIL;
    return RenderSourceReduced(frame.get(), min_width, min_height, out);
  }

  RawInfo raw_;
  ByteSourcePtr bytes_;
};

}  // namespace

std::vector<BYTE> RawExif(const QByteArray& file) {
  if (At(file, 4, "ftypcrx ", 8)) return Cr3Exif(file);
  if (At(file, 0, "FUJIFILMCCD-RAW", 15)) return RafExif(file);
  return TiffExif(file);
}

// The size the camera recorded (EXIF PixelXDimension and PixelYDimension), or false.
bool ExifPixelSize(const std::vector<BYTE>& exif, UINT* width, UINT* height) {
  CTiffDirectories dirs;
  if (!dirs.Parse(exif.data(), exif.size())) return false;
  const CTiffDirectories::Entry* w = dirs.Find(CTiffDirectories::kExif, 40962);
  const CTiffDirectories::Entry* h = dirs.Find(CTiffDirectories::kExif, 40963);
  PropVariant wv, hv;
  if (!w || !h || !dirs.Value(*w, &wv) || !dirs.Value(*h, &hv)) return false;
  const auto* wp = std::get_if<std::uint64_t>(&wv.value);
  const auto* hp = std::get_if<std::uint64_t>(&hv.value);
  if (!wp || !hp || *wp == 0 || *hp == 0 || *wp > 0xFFFFFFu || *hp > 0xFFFFFFu) return false;
  *width = UINT(*wp);
  *height = UINT(*hp);
  return true;
}

HRESULT CreateRawDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    RawSession s;
    if (!s.Read(*bytes)) return WINCODEC_ERR_BADHEADER;
    RawInfo raw;
    FrameInfo info;
    info.format = PixelFormat::BGR32;
    info.exif = RawExif(s.file);
    if (s.Open()) {
      libraw_data_t& d = s.raw->imgdata;
      raw.has_jpeg_preview = d.thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG && d.thumbnail.tlength > 0;
      if (info.exif.empty()) info.exif = MakeOrientationExif(OrientationFromFlip(d.sizes.flip));
      // The developed size (pixel aspect and Fuji's rotated sensors included, not turned).
      if (s.raw->adjust_sizes_info_only() != LIBRAW_SUCCESS) return WINCODEC_ERR_BADHEADER;
      info.width = d.sizes.iwidth;
      info.height = d.sizes.iheight;
    } else {
      // A CR3 this LibRaw cannot develop (a newer camera, raw data left out) still has its preview,
      // shown at the size the camera recorded.
      raw.developable = false;
      const QByteArray jpeg = At(s.file, 4, "ftypcrx ", 8) ? Cr3Preview(s.file) : QByteArray();
      BitmapDecoderPtr preview;
      BitmapFrameDecodePtr frame;
      if (jpeg.isEmpty() || FAILED(CreateJpegDecoder(CByteSource::FromMemory(jpeg), &preview)) ||
          FAILED(preview->GetFrame(0, &frame)) || FAILED(frame->GetSize(&info.width, &info.height))) {
        return WINCODEC_ERR_BADHEADER;
      }
      raw.has_jpeg_preview = true;
      UINT w = 0, h = 0;
      if (ExifPixelSize(info.exif, &w, &h) && std::abs(double(w) / h / (double(info.width) / info.height) - 1) <= 0.01) {
        info.width = w;
        info.height = h;
      }
    }
    ResolutionFromExif(info.exif, &info.dpi_x, &info.dpi_y);
    if (!IsAcceptableSize(info.width, info.height)) return WINCODEC_ERR_VALUEOUTOFRANGE;
    raw.half_width = info.width / 2;
    raw.half_height = info.height / 2;
    std::vector<BitmapFrameDecodePtr> frames{std::make_shared<CRawFrame>(std::move(info), raw, bytes)};
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Raw, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
