#pragma once
// A baseline JPEG decoded at 1/4 or 1/8 of its size by two threads over its one entropy-coded scan.
// The scan is a single Huffman stream with no entry points, which is why libjpeg decodes it on one
// core; but Huffman codes resynchronise: a decoder started at a guessed block boundary in the
// middle soon falls into step with the true decoding. The second thread starts there; the first,
// on reaching that part, finds where the two agree and stops. The DC predictors the guess got
// wrong differ by one constant per component, added afterwards.
//
// The pixels equal libjpeg's (integer IDCT, scaled, BGRX). Handled: 8-bit baseline Huffman with one
// scan, greyscale or YCbCr 4:4:4 or 4:2:0, quantisation values up to 255. Anything else, or a scan
// that is not exactly as a well-formed file has it (a bad code, a missing or misplaced restart
// marker, a truncated scan), returns false having written nothing: libjpeg then decodes it and
// reports the fault as it always did.
#include "imaging/byte_source.h"

#include <QImage>

#include <cstdint>

struct jpeg_decompress_struct;

namespace imaging {

struct JpegSplitOptions {
  bool two_threads = true;
  // Where the second thread starts, as a share of the scan's bytes (tests move it about).
  double split_at = 0.5;
};

// Whether the header (read, decompression not started) is one the split decode handles.
bool JpegSplitHandles(const jpeg_decompress_struct& cinfo, int denominator);

// `scan_offset`: the file offset of the first byte after the start-of-scan segment.
bool DecodeJpegSplit(const jpeg_decompress_struct& cinfo, const ByteSourcePtr& bytes, std::int64_t scan_offset,
                     int denominator, const JpegSplitOptions& options, QImage* out);

}  // namespace imaging
