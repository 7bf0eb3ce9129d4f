#pragma once
// The process-wide imaging factory: the one way to make decoders and the bitmap sources that chain
// behind them. Safe to call from any thread.
#include "imaging/wic.h"

#include <QByteArray>
#include <QString>

namespace imaging {

class ImagingFactory {
 public:
  // Created on first use; lives until the process ends.
  static ImagingFactory& Instance();

  // Opens a file lazily: headers and metadata are read, pixels only when a source is copied.
  // Other processes may read and write the file meanwhile. Fails (null) for a file that none of
  // our decoders recognise by content, and for pictures over the size limit (MaxPixels()).
  HRESULT CreateDecoderFromFilename(const QString& path, BitmapDecoderPtr* decoder);
  // The same over bytes in memory (fuzzing, tests); the decoder keeps its own copy.
  HRESULT CreateDecoderFromMemory(const QByteArray& bytes, BitmapDecoderPtr* decoder);

  // WICConvertBitmapSource: the source itself when it already has that format.
  HRESULT ConvertBitmapSource(PixelFormat format, const BitmapSourcePtr& source, BitmapSourcePtr* out);
  // Scales to exactly width x height. A JPEG frame behind the source (also behind format
  // converters) is decoded at the largest DCT scale that still covers the target, then averaged.
  HRESULT CreateBitmapScaler(const BitmapSourcePtr& source, UINT width, UINT height,
                             WICBitmapInterpolationMode mode, BitmapSourcePtr* out);
  HRESULT CreateBitmapFlipRotator(const BitmapSourcePtr& source, UINT transform, BitmapSourcePtr* out);
  HRESULT CreateBitmapClipper(const BitmapSourcePtr& source, const WICRect& rect, BitmapSourcePtr* out);
  // Materialises a source (cache on load): the pixels are decoded once, here.
  HRESULT CreateBitmapFromSource(const BitmapSourcePtr& source, BitmapPtr* out);
  // Copies the pixels given (stride * height bytes).
  HRESULT CreateBitmapFromMemory(UINT width, UINT height, PixelFormat format, UINT stride, UINT size,
                                 const BYTE* pixels, BitmapPtr* out);
  HRESULT CreateColorContext(ColorContextPtr* out);
  // Colour transform from one context to another (lcms2); output in the given format.
  HRESULT CreateColorTransformer(const BitmapSourcePtr& source, const ColorContextPtr& from,
                                 const ColorContextPtr& to, PixelFormat format, BitmapSourcePtr* out);

  // Refuse pictures whose decoded size would exceed this many pixels.
  static constexpr std::uint64_t MaxPixels() { return 1ull << 30; }

 private:
  ImagingFactory() = default;
};

}  // namespace imaging
