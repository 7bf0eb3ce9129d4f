#include "imaging/decoder_jpeg.h"

#include "imaging/frame_decode.h"
#include "imaging/jpeg_split.h"
#include "imaging/memory_budget.h"
#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include <jpeglib.h>

namespace imaging {
namespace {

thread_local int g_last_denominator = 0;
thread_local bool g_last_split = false;
std::atomic<bool> g_split_enabled{true};

// Below this the second thread's start costs more than it saves.
constexpr std::uint64_t kSplitPixels = 2'000'000;
// At 1/8 libjpeg's work is nearly all entropy decoding, which the split halves (a 96 MP picture's
// fit frame in 60 % of libjpeg's time). At 1/4 libjpeg's SIMD IDCT and colour conversion make its
// one thread as fast as the split's two, so it keeps that scale.
constexpr int kSplitDenominator = 8;

constexpr std::size_t kReadChunk = 64 * 1024;
// A progressive file may hold any number of scans, each a pass over the whole picture; libjpeg-
// turbo's own tools stop at 500.
constexpr int kMaxScans = 500;
// What libjpeg may take beyond the coefficient arrays we account for: its row buffers, tables
// and the entropy decoder's state.
constexpr std::uint64_t kLibraryWorkingBytes = std::uint64_t(64) << 20;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  // Never exit(): unwind to the setjmp of the call that started the work.
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

struct ProgressMonitor {
  jpeg_progress_mgr pub;
  bool too_many_scans;
};

void MonitorProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  reinterpret_cast<ProgressMonitor*>(cinfo->progress)->too_many_scans = true;
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

struct SourceManager {
  jpeg_source_mgr pub;
  CByteReader* reader;
  JOCTET buffer[kReadChunk];
  bool at_end;
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  std::int64_t n = src->at_end ? 0 : src->reader->Read(src->buffer, kReadChunk);
  if (n <= 0) {
    // A truncated file: hand over an end marker so that what was read still shows (libjpeg warns).
    src->at_end = true;
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = std::size_t(n);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (num_bytes <= 0) return;
  std::size_t n = std::size_t(num_bytes);
  while (n > src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    if (!src->at_end && src->reader->Seek(src->reader->Pos() + std::int64_t(n))) {
      n = 0;
      break;
    }
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// One libjpeg decompressor over one reader; everything with a destructor lives here, outside the
// functions that call setjmp.
struct Session {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  SourceManager src{};
  ProgressMonitor progress{};
  std::unique_ptr<CByteReader> reader;
  bool created = false;

  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }

  bool Open(const ByteSourcePtr& bytes) {
    reader = bytes->Open();
    if (!reader) return false;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    jpeg_create_decompress(&cinfo);
    created = true;
    progress.pub.progress_monitor = MonitorProgress;
    cinfo.progress = &progress.pub;
    src.reader = reader.get();
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInputBuffer;
    src.pub.skip_input_data = SkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    cinfo.src = &src.pub;
    return true;
  }
};

bool ReadHeader(Session& s, bool with_markers) {
  if (setjmp(s.err.jump)) return false;
  if (with_markers) {
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 2, 0xFFFF);
  }
  return jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK;
}

bool IsCmyk(const jpeg_decompress_struct& cinfo) {
  return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// Output size at a denominator, or false when libjpeg refuses it.
bool PrepareScale(Session& s, int denominator, bool cmyk_out) {
  if (setjmp(s.err.jump)) return false;
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = unsigned(denominator);
  s.cinfo.out_color_space = cmyk_out ? JCS_CMYK : JCS_EXT_BGRA;
  s.cinfo.dct_method = JDCT_ISLOW;
  jpeg_calc_output_dimensions(&s.cinfo);
  return true;
}

bool ReadPixels(Session& s, BYTE* bits, std::size_t stride, JDIMENSION height) {
  if (setjmp(s.err.jump)) return false;
  if (!jpeg_start_decompress(&s.cinfo)) return false;
  while (s.cinfo.output_scanline < height) {
    JSAMPROW row = bits + std::size_t(s.cinfo.output_scanline) * stride;
    if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) return false;
  }
  jpeg_abort_decompress(&s.cinfo);
  return true;
}

// The whole-image coefficient arrays libjpeg keeps for a progressive (or multi-scan) file, at any
// output scale: one 128-byte block per 8 x 8 pixels of every component.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return 0;
  std::uint64_t bytes = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const std::uint64_t h = std::uint64_t(std::max(c.h_samp_factor, 1));
    const std::uint64_t v = std::uint64_t(std::max(c.v_samp_factor, 1));
    const std::uint64_t w_blocks = (std::uint64_t(c.width_in_blocks) + h - 1) / h * h;
    const std::uint64_t h_blocks = (std::uint64_t(c.height_in_blocks) + v - 1) / v * v;
    bytes += w_blocks * h_blocks * sizeof(JBLOCK);
  }
  return bytes;
}

int ChooseDenominator(UINT width, UINT height, UINT min_width, UINT min_height) {
  for (int d : {8, 4, 2}) {
    const UINT w = (width + UINT(d) - 1) / UINT(d), h = (height + UINT(d) - 1) / UINT(d);
    if (w >= min_width && h >= min_height) return d;
  }
  return 1;
}

class CJpegFrame : public CFrameDecode {
 public:
  CJpegFrame(FrameInfo info, ByteSourcePtr bytes, bool cmyk, bool adobe)
      : CFrameDecode(std::move(info)), bytes_(std::move(bytes)), cmyk_(cmyk), adobe_(adobe) {}

  HRESULT Render(QImage* out) override { return Decode(1, false, out); }
  HRESULT RenderReduced(UINT min_width, UINT min_height, QImage* out) override {
    return Decode(ChooseDenominator(info_.width, info_.height, min_width, min_height), false, out);
  }
  HRESULT RenderCmyk(UINT min_width, UINT min_height, QImage* out) override {
    if (!cmyk_) return E_NOTIMPL;
    return Decode(ChooseDenominator(info_.width, info_.height, min_width, min_height), true, out);
  }

 private:
  // Raw ink values (C, M, Y, K; 0 = no ink) into an RGBA8888 carrier, or BGRA.
  HRESULT Decode(int denominator, bool raw_cmyk, QImage* out) {
    Session s;
    if (!s.Open(bytes_)) return E_FAIL;
    if (!ReadHeader(s, false)) return WINCODEC_ERR_BADHEADER;
    // The file may have been rewritten since its header was read.
    if (s.cinfo.image_width != info_.width || s.cinfo.image_height != info_.height || IsCmyk(s.cinfo) != cmyk_) {
      return WINCODEC_ERR_BADIMAGE;
    }
    if (!PrepareScale(s, denominator, cmyk_)) return WINCODEC_ERR_BADIMAGE;
    if (!cmyk_ && denominator == kSplitDenominator && std::uint64_t(info_.width) * info_.height >= kSplitPixels &&
        g_split_enabled.load(std::memory_order_relaxed) && JpegSplitHandles(s.cinfo, denominator)) {
      // The scan starts where libjpeg stopped reading the header.
      const std::int64_t scan_offset = s.reader->Pos() - std::int64_t(s.src.pub.bytes_in_buffer);
      JpegSplitOptions options;
      options.two_threads = std::thread::hardware_concurrency() >= 2;
      QImage image;
      bool taken = false;
      try {
        taken = DecodeJpegSplit(s.cinfo, bytes_, scan_offset, denominator, options, &image);
      } catch (...) {
        taken = false;
      }
      if (taken) {
        g_last_denominator = denominator;
        g_last_split = true;
        *out = std::move(image);
        return S_OK;
      }
    }
    // libjpeg allocates a progressive file's coefficients itself: count them against the budget
    // first, and cap the library there, so a huge one fails here instead of taking gigabytes.
    CBudgetReservation coefficients;
    const std::uint64_t coefficient_bytes = CoefficientBytes(s.cinfo);
    HRESULT hr = coefficients.Reserve(coefficient_bytes);
    if (FAILED(hr)) return hr;
    s.cinfo.mem->max_memory_to_use = long(std::min<std::uint64_t>(coefficient_bytes + kLibraryWorkingBytes,
                                                                  std::uint64_t(LONG_MAX)));
    QImage image;
    hr = AllocateImage(s.cinfo.output_width, s.cinfo.output_height,
                       cmyk_ ? QImage::Format_RGBA8888 : QImage::Format_RGB32, &image);
    if (FAILED(hr)) return hr;
    if (!ReadPixels(s, image.bits(), std::size_t(image.bytesPerLine()), s.cinfo.output_height)) {
      if (s.progress.too_many_scans) {
        qWarning("JPEG: more than %d scans, decoding stopped", kMaxScans);
        return IMAGING_E_TOO_MANY_SCANS;
      }
      return WINCODEC_ERR_BADIMAGE;
    }
    g_last_denominator = denominator;
    g_last_split = false;
    if (cmyk_) {
      InkFromStored(&image);
      if (!raw_cmyk) {
        QImage bgr = BgrFromInk(image);
        if (bgr.isNull()) return E_OUTOFMEMORY;
        hr = TrackImage(&bgr);
        if (FAILED(hr)) return hr;
        image = std::move(bgr);
      }
    }
    *out = std::move(image);
    return S_OK;
  }

  void InkFromStored(QImage* image) const {
    // Adobe writes CMYK inverted (255 = no ink); that is what nearly every CMYK JPEG is.
    if (!adobe_) return;
    for (int y = 0; y < image->height(); ++y) {
      BYTE* p = image->scanLine(y);
      for (qsizetype i = 0; i < qsizetype(image->width()) * 4; ++i) p[i] = BYTE(255 - p[i]);
    }
  }

  static QImage BgrFromInk(const QImage& ink) {
    if (FAILED(CheckBudget(std::uint64_t(ink.sizeInBytes())))) return QImage();
    QImage bgr(ink.size(), QImage::Format_RGB32);
    if (bgr.isNull()) return bgr;
    for (int y = 0; y < ink.height(); ++y) {
      const BYTE* s = ink.constScanLine(y);
      auto* d = reinterpret_cast<QRgb*>(bgr.scanLine(y));
      for (int x = 0; x < ink.width(); ++x, s += 4) {
        const int k = 255 - s[3];
        d[x] = qRgb((255 - s[0]) * k / 255, (255 - s[1]) * k / 255, (255 - s[2]) * k / 255);
      }
    }
    return bgr;
  }

  ByteSourcePtr bytes_;
  bool cmyk_;
  bool adobe_;
};

// ICC_PROFILE segments carry a sequence number and a count; the profile is their payloads in order.
std::vector<BYTE> AssembleIcc(const std::map<int, std::vector<BYTE>>& parts, int count) {
  if (parts.empty() || int(parts.size()) != count) return {};
  std::vector<BYTE> icc;
  for (int i = 1; i <= count; ++i) {
    auto it = parts.find(i);
    if (it == parts.end()) return {};
    icc.insert(icc.end(), it->second.begin(), it->second.end());
  }
  return icc;
}

HRESULT ReadJpegInfo(const ByteSourcePtr& bytes, FrameInfo* info, bool* cmyk, bool* adobe) {
  Session s;
  if (!s.Open(bytes)) return E_FAIL;
  if (!ReadHeader(s, true)) return WINCODEC_ERR_BADHEADER;
  if (!IsAcceptableSize(s.cinfo.image_width, s.cinfo.image_height)) return WINCODEC_ERR_VALUEOUTOFRANGE;
  info->width = s.cinfo.image_width;
  info->height = s.cinfo.image_height;
  info->format = PixelFormat::BGR32;
  *cmyk = IsCmyk(s.cinfo);
  *adobe = s.cinfo.saw_Adobe_marker;
  if (s.cinfo.num_components != 1 && s.cinfo.num_components != 3 && !*cmyk) return WINCODEC_ERR_BADHEADER;

  std::map<int, std::vector<BYTE>> icc_parts;
  int icc_count = 0;
  bool icc_bad = false;
  for (jpeg_saved_marker_ptr m = s.cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && info->exif.empty() && m->data_length > 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      info->exif.assign(m->data + 6, m->data + m->data_length);
    } else if (m->marker == JPEG_APP0 + 2 && m->data_length > 14 && std::memcmp(m->data, "ICC_PROFILE\0", 12) == 0) {
      const int seq = m->data[12], count = m->data[13];
      if (seq == 0 || count == 0 || seq > count || (icc_count && icc_count != count) || icc_parts.count(seq)) {
        icc_bad = true;
        continue;
      }
      icc_count = count;
      icc_parts[seq].assign(m->data + 14, m->data + m->data_length);
    }
  }
  if (!icc_bad) {
    std::vector<BYTE> icc = AssembleIcc(icc_parts, icc_count);
    if (!icc.empty()) info->icc_profiles.push_back(std::move(icc));
  }

  if (s.cinfo.saw_JFIF_marker && s.cinfo.density_unit != 0 && s.cinfo.X_density && s.cinfo.Y_density) {
    const double f = s.cinfo.density_unit == 2 ? 2.54 : 1.0;
    info->dpi_x = s.cinfo.X_density * f;
    info->dpi_y = s.cinfo.Y_density * f;
  } else {
    ResolutionFromExif(info->exif, &info->dpi_x, &info->dpi_y);
  }
  return S_OK;
}

}  // namespace

int LastJpegScaleDenominator() { return g_last_denominator; }

void SetSplitJpegDecode(bool on) { g_split_enabled.store(on); }

bool LastJpegDecodeWasSplit() { return g_last_split; }

HRESULT CreateJpegDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    FrameInfo info;
    bool cmyk = false, adobe = false;
    HRESULT hr = ReadJpegInfo(bytes, &info, &cmyk, &adobe);
    if (FAILED(hr)) return hr;
    std::vector<BitmapFrameDecodePtr> frames{std::make_shared<CJpegFrame>(std::move(info), bytes, cmyk, adobe)};
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Jpeg, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
