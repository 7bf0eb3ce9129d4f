#include "image/image_encoder.h"

#include "basic_lib/file_ops.h"
#include "image/image_format.h"
#include "image/wic_image_loader.h"
#include "imaging/encoder.h"
#include "imaging/exif_reader.h"
#include "imaging/exif_writer.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

using imaging::BitmapSourcePtr;
using imaging::ContainerFormat;

namespace image_encoder {

namespace {

ContainerFormat ContainerFor(const QString& path) {
  switch (GetImageFormat(path)) {
    case IMAGE_FORMAT_BMP: return ContainerFormat::Bmp;
    case IMAGE_FORMAT_JPEG: return ContainerFormat::Jpeg;
    case IMAGE_FORMAT_GIF: return ContainerFormat::Gif;
    case IMAGE_FORMAT_TIFF: return ContainerFormat::Tiff;
    case IMAGE_FORMAT_PNG: return ContainerFormat::Png;
    default: return ContainerFormat::Unknown;
  }
}

// The EXIF block of the decoder's first frame, as the file holds it; empty when there is none.
std::vector<BYTE> SourceExif(const CWICImageLoader& loader) {
  const imaging::BitmapDecoderPtr& decoder = loader.GetDecoder();
  imaging::BitmapFrameDecodePtr frame;
  imaging::MetadataQueryReaderPtr reader;
  if (!decoder || FAILED(decoder->GetFrame(0, &frame)) || !frame ||
      FAILED(frame->GetMetadataQueryReader(&reader)) || !reader)
    return {};
  auto exif = std::dynamic_pointer_cast<imaging::CExifQueryReader>(reader);
  return exif ? exif->TiffBytes() : std::vector<BYTE>{};
}

// What goes into the file: the pixels and the metadata the container can hold.
BitmapSourcePtr PreparePixels(const CWICImageLoader& loader, ContainerFormat container,
                              imaging::EncoderOptions& options) {
  const int orientation = loader.GetMetadata().orientation;
  const int stored = orientation >= 1 && orientation <= 8 ? orientation : 1;
  switch (container) {
    case ContainerFormat::Jpeg:
      // A turn is kept as the tag: the decoded pixels are written as they are.
      if (options.exif.empty()) {
        if (stored != 1) options.exif = imaging::MakeOrientationExif(stored);
        return loader.GetSource();
      }
      if (imaging::SetExifOrientation(options.exif, stored) || stored == 1) return loader.GetSource();
      return loader.GetUprightBitmap(false);  // no tag to carry the turn: it goes into the pixels
    case ContainerFormat::Png:
    case ContainerFormat::Tiff:
      // The pixels are turned here, so a copied tag must not make viewers turn them again.
      if (!options.exif.empty()) imaging::SetExifOrientation(options.exif, 1);
      return loader.GetUprightBitmap(false);
    default:
      options.icc.clear();  // converted to sRGB below
      return loader.GetUprightBitmap(true);
  }
}

}  // namespace

bool Save(const CWICImageLoader& loader, const QString& path, int quality) {
  try {
    if (path.isEmpty() || !loader.GetSource()) return false;
    const ContainerFormat container = ContainerFor(path);
    if (container == ContainerFormat::Unknown) return false;

    imaging::EncoderOptions options;
    options.quality = float(std::clamp(quality, 0, 100)) / 100.0f;
    if (imaging::ContainerCanHoldExif(container)) options.exif = SourceExif(loader);
    if (imaging::ContainerCanHoldIcc(container) && loader.GetColorContext())
      options.icc = loader.GetColorContext()->Profile();
    const BitmapSourcePtr pixels = PreparePixels(loader, container, options);
    if (!pixels) return false;
    // The new file keeps the old one's mode, made writable by its owner as a saved file must be.
    // Through a link the file it points at is replaced, not the link.
    file_ops::MakeWritable(path);
    return SUCCEEDED(imaging::EncodeToFile(container, pixels, options, path));
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteOrientationTag(const QString& path, int orientation) {
  try {
    if (orientation < 1 || orientation > 8) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    if (size <= 0) return false;
    const uchar* data = file.map(0, size);
    QByteArray copy;
    if (!data) {
      copy = file.readAll();
      data = reinterpret_cast<const uchar*>(copy.constData());
    }
    std::size_t offset = 0;
    bool big_endian = false;
    const bool found = imaging::FindJpegOrientationTag(data, std::size_t(size), &offset, &big_endian);
    file.close();
    if (!found || offset + 2 > std::size_t(size)) return false;

    file_ops::MakeWritable(path);
    QByteArray bytes(2, '\0');
    bytes[big_endian ? 0 : 1] = char((orientation >> 8) & 0xFF);
    bytes[big_endian ? 1 : 0] = char(orientation & 0xFF);
    return file_ops::WriteInPlace(path, qint64(offset), bytes);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace image_encoder
