#pragma once
// Encoders for the writable containers (BMP, JPEG, GIF, TIFF, PNG). One call writes one still
// picture with the metadata and colour profile the container can hold; what it cannot hold is left
// out. Failures come back as HRESULTs; a failed write may leave a partial file at the path (callers
// write to a temporary file).
#include "imaging/wic.h"

#include <QImage>
#include <QString>

#include <vector>

namespace imaging {

struct EncoderOptions {
  float quality = 0.9f;     // JPEG: 0..1
  std::vector<BYTE> exif;   // a TIFF structure ("II*\0" or "MM\0*"), empty for none
  std::vector<BYTE> icc;    // ICC profile bytes, empty for none
};

bool ContainerCanHoldExif(ContainerFormat container);
bool ContainerCanHoldIcc(ContainerFormat container);

// The source's pixels as straight BGRA (QImage::Format_ARGB32); null when they cannot be read.
QImage ReadPixelsBGRA(const BitmapSourcePtr& source);

// E_INVALIDARG for a container we cannot write or a null source; E_FAIL when writing failed.
HRESULT EncodeToFile(ContainerFormat container, const BitmapSourcePtr& source, const EncoderOptions& options,
                     const QString& path);

// The per-container writers behind EncodeToFile; pixels are Format_ARGB32.
HRESULT EncodeBmp(const QImage& pixels, const QString& path);
HRESULT EncodeJpeg(const QImage& pixels, const EncoderOptions& options, const QString& path);
HRESULT EncodeGif(const QImage& pixels, const QString& path);
HRESULT EncodeTiff(const QImage& pixels, const EncoderOptions& options, const QString& path);
HRESULT EncodePng(const QImage& pixels, const EncoderOptions& options, const QString& path);

}  // namespace imaging
