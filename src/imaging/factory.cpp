#include "imaging/factory.h"

#include "imaging/bitmap.h"
#include "imaging/decoder_apng.h"
#include "imaging/byte_source.h"
#include "imaging/clipper.h"
#include "imaging/codec_module.h"
#include "imaging/color_context.h"
#include "imaging/color_transform.h"
#include "imaging/decoder_bmp.h"
#include "imaging/decoder_gif.h"
#include "imaging/decoder_ico.h"
#include "imaging/decoder_jpeg.h"
#include "imaging/decoder_png.h"
#include "imaging/decoder_tiff.h"
#include "imaging/decoder_webp.h"
#include "imaging/flip_rotator.h"
#include "imaging/format_converter.h"
#include "imaging/pixel_buffer.h"
#include "imaging/raw_signature.h"
#include "imaging/scaler.h"
#include "imaging/sniff.h"

#include <QFileInfo>

#include <cstring>

namespace imaging {
namespace {

using DecoderMaker = HRESULT (*)(const ByteSourcePtr&, BitmapDecoderPtr*);

template <ContainerFormat kFormat>
HRESULT FromModule(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder) {
  return codec_module::CreateDecoder(kFormat, bytes, decoder);
}

DecoderMaker MakerFor(ContainerFormat format) {
  switch (format) {
    case ContainerFormat::Jpeg: return CreateJpegDecoder;
    case ContainerFormat::Png: return CreatePngOrApngDecoder;
    case ContainerFormat::Gif: return CreateGifDecoder;
    case ContainerFormat::Tiff: return CreateTiffDecoder;
    case ContainerFormat::Webp: return CreateWebpDecoder;
    case ContainerFormat::Bmp: return CreateBmpDecoder;
    case ContainerFormat::Ico: return CreateIcoDecoder;
    case ContainerFormat::Heif: return FromModule<ContainerFormat::Heif>;
    case ContainerFormat::Avif: return FromModule<ContainerFormat::Avif>;
    case ContainerFormat::Jxl: return FromModule<ContainerFormat::Jxl>;
    case ContainerFormat::Raw: return FromModule<ContainerFormat::Raw>;
    default: return nullptr;
  }
}

// raw_by_name: a TIFF is a camera RAW of the TIFF kind (NEF, DNG, ...) as its name says, and opens
// as a plain TIFF only when LibRaw cannot read it.
HRESULT CreateDecoder(const ByteSourcePtr& bytes, BitmapDecoderPtr* decoder, bool raw_by_name = false) {
  if (!decoder) return E_INVALIDARG;
  *decoder = nullptr;
  return Guarded([&]() -> HRESULT {
    const QByteArray head = bytes->Head(kSniffBytes);
    const ContainerFormat format = SniffContainerFormat(head);
    if (raw_by_name && format == ContainerFormat::Tiff) {
      BitmapDecoderPtr made;
      if (SUCCEEDED(FromModule<ContainerFormat::Raw>(bytes, &made))) {
        *decoder = std::move(made);
        return S_OK;
      }
    }
    DecoderMaker maker = MakerFor(format);
    if (!maker) return WINCODEC_ERR_COMPONENTNOTFOUND;
    BitmapDecoderPtr made;
    HRESULT hr = maker(bytes, &made);
    if (FAILED(hr)) return hr;
    *decoder = std::move(made);
    return S_OK;
  });
}

}  // namespace

ImagingFactory& ImagingFactory::Instance() {
  static ImagingFactory factory;
  return factory;
}

HRESULT ImagingFactory::CreateDecoderFromFilename(const QString& path, BitmapDecoderPtr* decoder) {
  return CreateDecoder(CByteSource::FromFile(path), decoder, IsTiffRawExtension(QFileInfo(path).suffix()));
}

HRESULT ImagingFactory::CreateDecoderFromMemory(const QByteArray& bytes, BitmapDecoderPtr* decoder) {
  return CreateDecoder(CByteSource::FromMemory(bytes), decoder);
}

HRESULT ImagingFactory::ConvertBitmapSource(PixelFormat format, const BitmapSourcePtr& source, BitmapSourcePtr* out) {
  return CFormatConverter::Create(format, source, out);
}

HRESULT ImagingFactory::CreateBitmapScaler(const BitmapSourcePtr& source, UINT width, UINT height,
                                           WICBitmapInterpolationMode mode, BitmapSourcePtr* out) {
  return CBitmapScaler::Create(source, width, height, mode, out);
}

HRESULT ImagingFactory::CreateBitmapFlipRotator(const BitmapSourcePtr& source, UINT transform, BitmapSourcePtr* out) {
  return CBitmapFlipRotator::Create(source, transform, out);
}

HRESULT ImagingFactory::CreateBitmapClipper(const BitmapSourcePtr& source, const WICRect& rect, BitmapSourcePtr* out) {
  return CBitmapClipper::Create(source, rect, out);
}

HRESULT ImagingFactory::CreateBitmapFromSource(const BitmapSourcePtr& source, BitmapPtr* out) {
  if (!source || !out) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    QImage image;
    HRESULT hr = RenderSource(source.get(), &image);
    if (FAILED(hr)) return hr;
    UINT w = 0, h = 0;
    hr = source->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    if (UINT(image.width()) != w || UINT(image.height()) != h) return WINCODEC_ERR_BADIMAGE;
    double dx = 96, dy = 96;
    source->GetResolution(&dx, &dy);
    *out = std::make_shared<CMemoryBitmap>(std::move(image), dx, dy);
    return S_OK;
  });
}

HRESULT ImagingFactory::CreateBitmapFromMemory(UINT width, UINT height, PixelFormat format, UINT stride, UINT size,
                                               const BYTE* pixels, BitmapPtr* out) {
  if (!pixels || !out) return E_INVALIDARG;
  const QImage::Format qf = ToQImageFormat(format);
  if (qf == QImage::Format_Invalid) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  return Guarded([&]() -> HRESULT {
    QImage image;
    HRESULT hr = AllocateImage(width, height, qf, &image);
    if (FAILED(hr)) return hr;
    const std::uint64_t row = (std::uint64_t(BitsPerPixel(format)) * width + 7) / 8;
    if (stride < row || std::uint64_t(stride) * (height - 1) + row > size) return E_INVALIDARG;
    for (UINT y = 0; y < height; ++y) std::memcpy(image.scanLine(int(y)), pixels + std::size_t(y) * stride, row);
    if (format == PixelFormat::Indexed8) {
      // Without a palette of its own, an index is a grey level.
      QList<QRgb> grey(256);
      for (int i = 0; i < 256; ++i) grey[i] = qRgb(i, i, i);
      image.setColorTable(grey);
    }
    *out = std::make_shared<CMemoryBitmap>(std::move(image), 96.0, 96.0);
    return S_OK;
  });
}

HRESULT ImagingFactory::CreateColorContext(ColorContextPtr* out) {
  if (!out) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    *out = std::make_shared<CColorContext>();
    return S_OK;
  });
}

HRESULT ImagingFactory::CreateColorTransformer(const BitmapSourcePtr& source, const ColorContextPtr& from,
                                               const ColorContextPtr& to, PixelFormat format, BitmapSourcePtr* out) {
  return CColorTransformer::Create(source, from, to, format, out);
}

}  // namespace imaging
