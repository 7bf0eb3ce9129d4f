#include "imaging/jpeg_preview.h"

#include "imaging/pixel_buffer.h"
#include "imaging/tiff_ifd.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <variant>

#include <jpeglib.h>

namespace imaging {
namespace {

// A preview never needs more of the file than this; a larger file is read only up to it.
constexpr std::int64_t kMaxFileBytes = std::int64_t(1) << 30;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void SilentMessage(j_common_ptr) {}

// libjpeg state lives here, so the setjmp functions own nothing with a destructor.
struct Session {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  bool created = false;
  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool ReadHeader(Session& s, const BYTE* data, std::size_t size) {
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = ErrorExit;
  s.err.pub.output_message = SilentMessage;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  return jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK;
}

// The first complete scan of a progressive file, at 1/8 scale, into out (allocated here).
bool FirstScan(Session& s, QImage* out) {
  if (setjmp(s.err.jump)) return false;
  s.cinfo.buffered_image = TRUE;
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = 8;
  s.cinfo.out_color_space = JCS_EXT_BGRX;
  s.cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&s.cinfo);
  // Take in scans until the first has come whole (or the file ends).
  int status;
  do {
    status = jpeg_consume_input(&s.cinfo);
  } while (status != JPEG_SCAN_COMPLETED && status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED);
  if (status == JPEG_SUSPENDED) return false;
  jpeg_start_output(&s.cinfo, s.cinfo.input_scan_number);
  if (FAILED(AllocateImage(s.cinfo.output_width, s.cinfo.output_height, QImage::Format_RGB32, out))) return false;
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW row = out->scanLine(int(s.cinfo.output_scanline));
    if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_output(&s.cinfo);
  return true;
}

// The JPEG thumbnail IFD1 of an EXIF block points at (JPEGInterchangeFormat and its length), as
// offset and length into tiff; false when there is none or it lies outside.
bool ThumbnailIn(const BYTE* tiff, std::size_t size, std::size_t* offset, std::size_t* length) {
  CTiffDirectories dirs;
  if (!dirs.Parse(tiff, size)) return false;
  auto number = [&](std::uint16_t tag) -> std::uint64_t {
    const CTiffDirectories::Entry* entry = dirs.Find(CTiffDirectories::kThumb, tag);
    PropVariant value;
    if (!entry || !dirs.Value(*entry, &value)) return 0;
    const auto* n = std::get_if<std::uint64_t>(&value.value);
    return n ? *n : 0;
  };
  const std::uint64_t start = number(0x0201), bytes = number(0x0202);
  if (start == 0 || bytes == 0 || start > size || bytes > size - start) return false;
  *offset = std::size_t(start);
  *length = std::size_t(bytes);
  return true;
}

bool DecodeWhole(Session& s, QImage* out) {
  if (setjmp(s.err.jump)) return false;
  s.cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&s.cinfo);
  if (FAILED(AllocateImage(s.cinfo.output_width, s.cinfo.output_height, QImage::Format_RGB32, out))) return false;
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW row = out->scanLine(int(s.cinfo.output_scanline));
    if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

bool ExifThumbnail(const jpeg_decompress_struct& cinfo, UINT min_side, QImage* out) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    std::size_t offset = 0, length = 0;
    if (!ThumbnailIn(m->data + 6, m->data_length - 6, &offset, &length)) return false;
    Session thumb;
    const BYTE* data = m->data + 6 + offset;
    if (!ReadHeader(thumb, data, length)) return false;
    const J_COLOR_SPACE space = thumb.cinfo.jpeg_color_space;
    if (space != JCS_YCbCr && space != JCS_GRAYSCALE && space != JCS_RGB) return false;
    if (std::max(thumb.cinfo.image_width, thumb.cinfo.image_height) < min_side) return false;
    return DecodeWhole(thumb, out);
  }
  return false;
}

}  // namespace

bool IsProgressiveJpeg(const ByteSourcePtr& bytes) {
  // The frame header follows the metadata segments, which stay well within this.
  const QByteArray file = bytes->Head(1 << 20);
  Session s;
  return ReadHeader(s, reinterpret_cast<const BYTE*>(file.constData()), std::size_t(file.size())) &&
         jpeg_has_multiple_scans(&s.cinfo);
}

HRESULT JpegPreview(const ByteSourcePtr& bytes, UINT min_side, QImage* out) {
  return Guarded([&]() -> HRESULT {
    QByteArray file;
    if (!bytes->ReadAll(&file, kMaxFileBytes)) return E_FAIL;
    Session s;
    if (!ReadHeader(s, reinterpret_cast<const BYTE*>(file.constData()), std::size_t(file.size()))) {
      return WINCODEC_ERR_BADHEADER;
    }
    const bool progressive = jpeg_has_multiple_scans(&s.cinfo);
    // A baseline file has nothing better to offer than its thumbnail, however small.
    if (ExifThumbnail(s.cinfo, progressive ? min_side : 1, out)) return S_OK;
    const J_COLOR_SPACE space = s.cinfo.jpeg_color_space;
    if (!progressive || (space != JCS_YCbCr && space != JCS_GRAYSCALE && space != JCS_RGB)) return E_NOTIMPL;
    return FirstScan(s, out) ? S_OK : WINCODEC_ERR_BADIMAGE;
  });
}

}  // namespace imaging
