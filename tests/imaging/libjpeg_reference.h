#pragma once
// libjpeg on its own, as the viewer's decoder drives it, for comparing the split JPEG decode with:
// the header read from memory (with where its scan starts), and the reduced decode (islow IDCT,
// BGRX, nothing after the scan read). Shared by the split decode's tests and its fuzz target.
#include <QImage>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace libjpeg_reference {

struct JumpError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

inline void Jump(j_common_ptr c) { std::longjmp(reinterpret_cast<JumpError*>(c->err)->jump, 1); }
inline void Quiet(j_common_ptr) {}

struct Header {
  jpeg_decompress_struct ci{};
  JumpError err{};
  std::int64_t scan_offset = 0;
  Header() {
    ci.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Jump;
    err.pub.output_message = Quiet;
    jpeg_create_decompress(&ci);
  }
  ~Header() { jpeg_destroy_decompress(&ci); }
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;
};

// False when libjpeg refuses the header.
inline bool ReadHeader(const std::uint8_t* data, std::size_t size, Header* h) {
  if (setjmp(h->err.jump)) return false;
  jpeg_mem_src(&h->ci, data, (unsigned long)size);
  if (jpeg_read_header(&h->ci, TRUE) != JPEG_HEADER_OK) return false;
  h->scan_offset = h->ci.src->next_input_byte - data;
  return true;
}

// The reduced decode of a header just read; warnings (when given) counts libjpeg's.
inline bool Decode(Header* h, int denominator, QImage* out, long* warnings = nullptr) {
  if (setjmp(h->err.jump)) return false;
  h->ci.scale_num = 1;
  h->ci.scale_denom = unsigned(denominator);
  h->ci.out_color_space = JCS_EXT_BGRA;
  h->ci.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&h->ci);
  *out = QImage(int(h->ci.output_width), int(h->ci.output_height), QImage::Format_RGB32);
  while (h->ci.output_scanline < h->ci.output_height) {
    JSAMPROW row = out->scanLine(int(h->ci.output_scanline));
    jpeg_read_scanlines(&h->ci, &row, 1);
  }
  // As the viewer does: what follows the scan is never read.
  jpeg_abort_decompress(&h->ci);
  if (warnings) *warnings = h->err.pub.num_warnings;
  return true;
}

}  // namespace libjpeg_reference
