#pragma once
// The imaging component: our stand-in for the Windows Imaging Component. Decoders, frames and
// bitmap sources that chain, created through one process-wide factory. Every operation returns an
// HRESULT; nothing throws across this boundary. Objects are shared with std::shared_ptr (the
// counted references of the original design) and may be used from any thread once built, except
// that one source is not read by two threads at once unless it is a materialised bitmap.
#include "basic_lib/win_types.h"
#include "imaging/propvariant.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace imaging {

enum class PixelFormat {
  Undefined,
  BGRA32,   // 8-bit blue, green, red, alpha (straight alpha)
  PBGRA32,  // premultiplied
  BGR32,    // alpha byte ignored (opaque)
  BGR24,
  Gray8,
  Indexed8,
};
int BitsPerPixel(PixelFormat format);

enum class ContainerFormat { Unknown, Bmp, Png, Ico, Jpeg, Tiff, Gif, Webp, Heif, Avif, Jxl, Apng, Raw };

struct WICRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// Bit values of the Windows enumeration; combinations as in the orientation table.
enum WICBitmapTransformOptions : UINT {
  WICBitmapTransformRotate0 = 0,
  WICBitmapTransformRotate90 = 1,
  WICBitmapTransformRotate180 = 2,
  WICBitmapTransformRotate270 = 3,
  WICBitmapTransformFlipHorizontal = 8,
  WICBitmapTransformFlipVertical = 16,
};

enum WICBitmapInterpolationMode : UINT {
  WICBitmapInterpolationModeNearestNeighbor = 0,
  WICBitmapInterpolationModeLinear = 1,
  WICBitmapInterpolationModeCubic = 2,
  WICBitmapInterpolationModeFant = 3,
  WICBitmapInterpolationModeHighQualityCubic = 4,
};

class IBitmapSource {
 public:
  virtual ~IBitmapSource() = default;
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(PixelFormat* format) = 0;
  virtual HRESULT GetResolution(double* dpi_x, double* dpi_y) = 0;
  // Copies the rectangle rc (null: the whole picture) into buffer with the given stride.
  // Fails with E_INVALIDARG when the rectangle lies outside or the buffer is too small.
  virtual HRESULT CopyPixels(const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) = 0;
};
using BitmapSourcePtr = std::shared_ptr<IBitmapSource>;

// A materialised bitmap: pixels held in memory (cache on load).
class IBitmap : public IBitmapSource {
 public:
  // Direct read access to the pixel memory (stride * height bytes).
  virtual const BYTE* Pixels() const = 0;
  virtual UINT Stride() const = 0;
};
using BitmapPtr = std::shared_ptr<IBitmap>;

// An embedded colour profile (ICC bytes), or an EXIF colour space (1 = sRGB).
class IColorContext {
 public:
  virtual ~IColorContext() = default;
  virtual HRESULT InitializeFromMemory(const BYTE* data, UINT size) = 0;
  virtual HRESULT InitializeFromExifColorSpace(UINT value) = 0;
  virtual const std::vector<BYTE>& Profile() const = 0;  // empty for an EXIF colour space
  virtual UINT ExifColorSpace() const = 0;               // 0 when made from a profile
};
using ColorContextPtr = std::shared_ptr<IColorContext>;

// Answers query paths such as "/app1/ifd/exif/{ushort=33437}" with typed values.
class IMetadataQueryReader {
 public:
  virtual ~IMetadataQueryReader() = default;
  // S_OK and *value filled when the item exists; a failure HRESULT (and *value empty) otherwise.
  virtual HRESULT GetMetadataByName(const std::string& name, PropVariant* value) = 0;
};
using MetadataQueryReaderPtr = std::shared_ptr<IMetadataQueryReader>;

class IBitmapFrameDecode : public IBitmapSource {
 public:
  // E_FAIL (and null) when the frame carries no metadata block.
  virtual HRESULT GetMetadataQueryReader(MetadataQueryReaderPtr* reader) = 0;
  // Asked with count 0 (and null contexts) it reports the number of embedded profiles in *actual;
  // asked with count >= 1 it fills up to count contexts (each made with the factory) and returns S_OK.
  virtual HRESULT GetColorContexts(UINT count, ColorContextPtr* contexts, UINT* actual) = 0;
  // Animation: display time of this frame in milliseconds as stored (0 when none).
  virtual HRESULT GetDelay(UINT* ms) { *ms = 0; return S_OK; }
};
using BitmapFrameDecodePtr = std::shared_ptr<IBitmapFrameDecode>;

class IBitmapDecoder {
 public:
  virtual ~IBitmapDecoder() = default;
  virtual HRESULT GetContainerFormat(ContainerFormat* format) = 0;
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  virtual HRESULT GetFrame(UINT index, BitmapFrameDecodePtr* frame) = 0;
  // Animation: 0 = forever (also when the file says nothing).
  virtual HRESULT GetLoopCount(UINT* loops) { *loops = 0; return S_OK; }
};
using BitmapDecoderPtr = std::shared_ptr<IBitmapDecoder>;

}  // namespace imaging
