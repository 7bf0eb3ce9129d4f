#include "imaging/decoder_tiff.h"

#include "imaging/exif_reader.h"
#include "imaging/frame_decode.h"
#include "imaging/pixel_buffer.h"
#include "imaging/tiff_ifd.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <tiffio.h>

namespace imaging {
namespace {

constexpr int kMaxDirectories = 4096;
// Most bytes of directories and their values read for the metadata; real files need a few kilobytes,
// more with a large embedded profile or thumbnail.
constexpr std::size_t kMaxMetadataBytes = std::size_t(16) << 20;

void QuietHandler(const char*, const char*, va_list) {}

void InstallQuietHandlers() {
  // libtiff prints every complaint about odd files to stderr by default.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(QuietHandler);
    TIFFSetWarningHandler(QuietHandler);
  });
}

tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
  return tmsize_t(static_cast<CByteReader*>(h)->Read(data, size));
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* r = static_cast<CByteReader*>(h);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = r->Pos();
  else if (whence == SEEK_END) base = r->Size();
  const std::int64_t target = base + std::int64_t(offset);
  if (target < 0 || !r->Seek(std::min(target, r->Size()))) return toff_t(-1);
  return toff_t(target);
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return toff_t(static_cast<CByteReader*>(h)->Size()); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t) TIFFClose(t);
  }
};

struct Session {
  std::unique_ptr<CByteReader> reader;
  std::unique_ptr<TIFF, TiffCloser> tiff;
  bool Open(const ByteSourcePtr& bytes) {
    InstallQuietHandlers();
    reader = bytes->Open();
    if (!reader) return false;
    tiff.reset(TIFFClientOpen("vistra", "rm", reader.get(), ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                              MapProc, UnmapProc));
    return tiff != nullptr;
  }
};

class CTiffFrame : public CFrameDecode {
 public:
  CTiffFrame(FrameInfo info, ByteSourcePtr bytes, int directory)
      : CFrameDecode(std::move(info)), bytes_(std::move(bytes)), directory_(directory) {}

  HRESULT Render(QImage* out) override {
    Session s;
    if (!s.Open(bytes_)) return E_FAIL;
    TIFF* t = s.tiff.get();
    if (!TIFFSetDirectory(t, tdir_t(directory_))) return WINCODEC_ERR_BADIMAGE;
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    if (w != info_.width || h != info_.height) return WINCODEC_ERR_BADIMAGE;
    // A hostile header can make libtiff ask for a strip buffer of hundreds of gigabytes.
    uint16_t samples = 1, bits = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    const std::uint64_t chunk = TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t);
    if (samples > 8 || bits > 32 || chunk == 0 || chunk > (std::uint64_t(1) << 30)) {
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(t, message)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    QImage image;
    HRESULT hr = AllocateImage(w, h, QImage::Format_RGBA8888_Premultiplied, &image);
    if (FAILED(hr)) return hr;
    // Asking for the file's own orientation keeps the rows as stored.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
    if (image.bytesPerLine() != qsizetype(w) * 4) return E_FAIL;
    if (!TIFFReadRGBAImageOriented(t, w, h, reinterpret_cast<uint32_t*>(image.bits()), orientation, 0)) {
      return WINCODEC_ERR_BADIMAGE;
    }
    // libtiff packs A, B, G, R into a word: bytes R, G, B, A in memory, premultiplied.
    QImage bgra = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (bgra.isNull()) return E_OUTOFMEMORY;
    *out = std::move(bgra);
    return S_OK;
  }

  // 8-bit CMYK in strips is handed on as ink, so that a CMYK profile sees the real values.
  HRESULT RenderCmyk(UINT, UINT, QImage* out) override {
    Session s;
    if (!s.Open(bytes_)) return E_FAIL;
    TIFF* t = s.tiff.get();
    if (!TIFFSetDirectory(t, tdir_t(directory_))) return WINCODEC_ERR_BADIMAGE;
    uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
    if (photometric != PHOTOMETRIC_SEPARATED || bits != 8 || samples != 4 || planar != PLANARCONFIG_CONTIG ||
        inkset != INKSET_CMYK || TIFFIsTiled(t) || w != info_.width || h != info_.height) {
      return E_NOTIMPL;
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    if (orientation != ORIENTATION_TOPLEFT) return E_NOTIMPL;
    if (TIFFScanlineSize64(t) != std::uint64_t(w) * 4) return E_NOTIMPL;
    QImage ink;
    HRESULT hr = AllocateImage(w, h, QImage::Format_RGBA8888, &ink);
    if (FAILED(hr)) return hr;
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t, ink.scanLine(int(y)), y, 0) < 0) return WINCODEC_ERR_BADIMAGE;
    }
    *out = std::move(ink);
    return S_OK;
  }

  HRESULT GetMetadataQueryReader(MetadataQueryReaderPtr* reader) override {
    if (!reader) return E_INVALIDARG;
    *reader = nullptr;
    if (directory_ != 0) return E_FAIL;  // the EXIF fields belong to the first directory
    return Guarded([&]() -> HRESULT {
      // The directories may lie anywhere, often after the pixels: read them where they are.
      auto r = bytes_->Open();
      if (!r) return E_FAIL;
      const TiffReadAt read_at = [&](std::uint64_t offset, void* data, std::size_t size) {
        return r->Seek(std::int64_t(offset)) && r->Read(data, std::int64_t(size)) == std::int64_t(size);
      };
      const std::vector<BYTE> block = GatherTiffMetadata(read_at, std::uint64_t(std::max<std::int64_t>(r->Size(), 0)),
                                                         kMaxMetadataBytes);
      *reader = CreateExifQueryReader(block.data(), block.size());
      return *reader ? S_OK : E_FAIL;
    });
  }

 private:
  ByteSourcePtr bytes_;
  int directory_;
};

FrameInfo ReadDirectoryInfo(TIFF* t) {
  FrameInfo info;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  info.width = w;
  info.height = h;
  info.format = PixelFormat::PBGRA32;
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 &&
      (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    info.dpi_x = x * f;
    info.dpi_y = y * f;
  }
  uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
    const auto* p = static_cast<const BYTE*>(icc);
    info.icc_profiles.emplace_back(p, p + icc_size);
  }
  return info;
}

}  // namespace

HRESULT CreateTiffDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return Guarded([&]() -> HRESULT {
    Session s;
    if (!s.Open(bytes)) return WINCODEC_ERR_BADHEADER;
    std::vector<BitmapFrameDecodePtr> frames;
    int directory = 0;
    do {
      FrameInfo info = ReadDirectoryInfo(s.tiff.get());
      // A later page that cannot be shown ends the list; a first one fails the file.
      if (!IsAcceptableSize(info.width, info.height)) {
        if (directory == 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
        break;
      }
      frames.push_back(std::make_shared<CTiffFrame>(std::move(info), bytes, directory));
      ++directory;
    } while (directory < kMaxDirectories && TIFFReadDirectory(s.tiff.get()));
    *decoder = std::make_shared<CDecoder>(ContainerFormat::Tiff, std::move(frames));
    return S_OK;
  });
}

}  // namespace imaging
