#pragma once
// Still PNG pixels through ISA-L's inflate or libspng, faster than libpng's inflate and transforms. It
// gives the same 8-bit B, G, R, A rows as the libpng path (palette and grey expanded, tRNS as
// alpha, 16 bits scaled with libpng's rounding), one row at a time, so a caller can reduce rows as
// they come. Headers, metadata, APNG and interlaced files stay with libpng.
#include "imaging/byte_source.h"
#include "imaging/wic.h"

namespace imaging {

// Where decoded rows go: Row(y) gives the buffer for row y (width x 4 bytes), Done(y) says it is filled.
class IPngRowSink {
 public:
  virtual ~IPngRowSink() = default;
  virtual BYTE* Row(UINT y) = 0;
  virtual void Done(UINT y) = 0;
};

// Decodes a non-interlaced PNG of exactly width x height: InflatePngRows when it takes the file,
// else libspng. S_OK; E_NOTIMPL for what this path leaves to libpng (interlaced); a failure code for
// a damaged file (the caller may retry with libpng).
HRESULT DecodePngRows(const ByteSourcePtr& bytes, UINT width, UINT height, IPngRowSink* sink);

// The photograph's case, 8-bit RGB or RGBA without tRNS or interlacing and at most 64 MB once
// inflated: the zlib stream inflated by ISA-L (about 2.5 times zlib's speed), each row unfiltered and
// handed out as soon as it is there, on three threads for a large picture. E_NOTIMPL for any other file; a failure code for a damaged one.
HRESULT InflatePngRows(const ByteSourcePtr& bytes, UINT width, UINT height, IPngRowSink* sink);

// Whether the still-PNG decoder tries libspng first (the default). Off, every PNG goes through
// libpng, which lets a benchmark or a test hold the two side by side.
void SetFastPngDecode(bool on);
bool FastPngDecode();

}  // namespace imaging
