#pragma once
// How our sources hand pixels down a chain: each renders its whole picture as a QImage (implicitly
// shared, so a materialised bitmap hands its pixels on without a copy). CopyPixels of every source
// is a render followed by a rectangle copy.
#include "imaging/wic.h"

#include <QImage>

namespace imaging {

class IRenderable {
 public:
  virtual ~IRenderable() = default;
  // The whole picture in the source's own pixel format.
  virtual HRESULT Render(QImage* out) = 0;
  // A picture of at least min_width x min_height, smaller than the full size when the source can
  // decode reduced cheaply (a JPEG's DCT scaling, a PNG averaged row by row as it is decoded);
  // else the full picture. Its format may differ from the source's (opaque BGR32, or
  // premultiplied for BGRA32, which averaging needs): the caller converts after scaling, on the
  // smaller picture.
  virtual HRESULT RenderReduced(UINT min_width, UINT min_height, QImage* out) {
    (void)min_width;
    (void)min_height;
    return Render(out);
  }
  // The raw ink values of a CMYK picture (bytes C, M, Y, K per pixel, 0 = no ink, carried in an
  // RGBA8888 image), at least min_width x min_height; E_NOTIMPL for any other picture. A CMYK
  // profile transform uses this instead of our approximate conversion to BGRA.
  virtual HRESULT RenderCmyk(UINT min_width, UINT min_height, QImage* out) {
    (void)min_width;
    (void)min_height;
    (void)out;
    return E_NOTIMPL;
  }
};

// Renders any source: ours through IRenderable, foreign ones through CopyPixels.
HRESULT RenderSource(IBitmapSource* source, QImage* out);
HRESULT RenderSourceReduced(IBitmapSource* source, UINT min_width, UINT min_height, QImage* out);
HRESULT RenderSourceCmyk(IBitmapSource* source, UINT min_width, UINT min_height, QImage* out);

// The common part of the chained sources: fixed size, format and resolution, CopyPixels by render.
class CChainedSource : public IBitmapSource, public IRenderable {
 public:
  CChainedSource(UINT width, UINT height, PixelFormat format, double dpi_x, double dpi_y)
      : width_(width), height_(height), format_(format), dpi_x_(dpi_x), dpi_y_(dpi_y) {}
  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(PixelFormat* format) override;
  HRESULT GetResolution(double* dpi_x, double* dpi_y) override;
  HRESULT CopyPixels(const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) override;

 protected:
  UINT width_;
  UINT height_;
  PixelFormat format_;
  double dpi_x_;
  double dpi_y_;
};

// Renders r and copies the rectangle; checks that the render has the advertised size.
HRESULT CopyRendered(IRenderable& r, UINT width, UINT height, const WICRect* rc, UINT stride,
                     UINT buffer_size, BYTE* buffer);

}  // namespace imaging
