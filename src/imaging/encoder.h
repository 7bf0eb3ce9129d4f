#pragma once
// Encoders for the writable containers (BMP, JPEG, GIF, TIFF, PNG). One call writes one still
// picture with the metadata and colour profile the container can hold; what it cannot hold is left
// out. Failures come back as HRESULTs. A file is written to an exclusive temporary beside it and
// replaces the old one only when complete (file_ops::CReplaceFile): a failed write leaves it as it was.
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

// The same for pixels already read (Format_ARGB32).
HRESULT EncodeToFile(ContainerFormat container, const QImage& pixels, const EncoderOptions& options,
                     const QString& path);

// The per-container writers behind EncodeToFile; pixels are Format_ARGB32. Each writes to an open
// descriptor of a new file (which stays open), never opening a file by name.
HRESULT EncodeBmp(const QImage& pixels, int fd);
HRESULT EncodeJpeg(const QImage& pixels, const EncoderOptions& options, int fd);
HRESULT EncodeGif(const QImage& pixels, int fd);
HRESULT EncodeTiff(const QImage& pixels, const EncoderOptions& options, int fd);
HRESULT EncodePng(const QImage& pixels, const EncoderOptions& options, int fd);

}  // namespace imaging
