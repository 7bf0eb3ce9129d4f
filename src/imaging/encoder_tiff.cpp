// TIFF writer (libtiff): RGB or RGBA (unassociated alpha), LZW, with the colour profile.
#include "imaging/encoder.h"

#include <vector>

#include <tiffio.h>
#include <unistd.h>

namespace imaging {

HRESULT EncodeTiff(const QImage& pixels, const EncoderOptions& options, int fd) {
  bool alpha = false;
  for (int y = 0; y < pixels.height() && !alpha; ++y) {
    const BYTE* p = pixels.constScanLine(y);
    for (int x = 0; x < pixels.width(); ++x)
      if (p[4 * x + 3] != 255) { alpha = true; break; }
  }
  // libtiff closes its own copy of the descriptor with the file.
  const int own = fd >= 0 ? ::dup(fd) : -1;
  if (own < 0) return E_FAIL;
  TIFF* tif = TIFFFdOpen(own, "picture.tif", "w");
  if (!tif) {
    ::close(own);
    return E_FAIL;
  }
  const int channels = alpha ? 4 : 3;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width())) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height())) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (ok && alpha) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (ok && !options.icc.empty())
    ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(options.icc.size()), options.icc.data());

  std::vector<BYTE> row(std::size_t(pixels.width()) * channels);
  for (int y = 0; ok && y < pixels.height(); ++y) {
    const BYTE* s = pixels.constScanLine(y);
    BYTE* d = row.data();
    for (int x = 0; x < pixels.width(); ++x, s += 4, d += channels) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      if (alpha) d[3] = s[3];
    }
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  ok = ok && TIFFFlush(tif) == 1;
  TIFFClose(tif);
  return ok ? S_OK : E_FAIL;
}

}  // namespace imaging
