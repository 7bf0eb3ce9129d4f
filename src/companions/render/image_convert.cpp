/*
 * Converts one picture into a new file whose container follows GetImageFormat of the target name.
 * ConvertImage checks the arguments and refuses a taken name, then decodes the first frame with
 * the imaging factory (keeping EXIF, orientation and profile) or else with Qt. It settles the
 * orientation: a JPEG keeps its pixels and records the turn in its EXIF tag, every other container
 * gets upright pixels, and BMP and GIF get sRGB colours. The result is encoded into a
 * file_ops::CReplaceFile and placed with CommitNew; each outcome maps to a ConvertResult.
 */
#include "image_convert.h"

#include "basic_lib/file_ops.h"
#include "image/image_format.h"
#include "imaging/encoder.h"
#include "imaging/exif_reader.h"
#include "imaging/exif_writer.h"
#include "imaging/factory.h"
#include "imaging/png_chunks.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <exception>

#include <sys/stat.h>

using imaging::BitmapSourcePtr;
using imaging::ContainerFormat;

namespace render {

namespace {

// Formats outside these five give Unknown, which ConvertImage rejects as bad arguments.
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

// Anything with that name, a dangling link included.
bool NameTaken(const QString& path) {
  // lstat does not follow links, so a link counts as taken even when its target is missing.
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// EXIF orientation 1 to 8 maps to a flip and rotation; 1 and anything else map to Rotate0, which
// Turned treats as no turn.
UINT OrientationToTransform(int orientation) {
  using namespace imaging;
  switch (orientation) {
    case 2: return WICBitmapTransformFlipHorizontal;
    case 3: return WICBitmapTransformRotate180;
    case 4: return WICBitmapTransformFlipVertical;
    case 5: return WICBitmapTransformFlipVertical | WICBitmapTransformRotate90;
    case 6: return WICBitmapTransformRotate90;
    case 7: return WICBitmapTransformFlipHorizontal | WICBitmapTransformRotate90;
    case 8: return WICBitmapTransformRotate270;
    default: return WICBitmapTransformRotate0;
  }
}

bool IsOrientation(int value) { return value >= 1 && value <= 8; }

// The decoded first frame with what the encoder can carry over.
struct Decoded {
  QImage pixels;           // Format_ARGB32, as stored in the file (not turned)
  std::vector<BYTE> exif;  // the file's EXIF block, empty for none
  std::vector<BYTE> icc;   // the file's colour profile, empty for none
  int orientation = 0;     // the file's tag, 0 when absent
};

bool DecodeWithImaging(const QString& path, Decoded* out) {
  imaging::BitmapDecoderPtr decoder;
  imaging::BitmapFrameDecodePtr frame;
  if (FAILED(imaging::ImagingFactory::Instance().CreateDecoderFromFilename(path, &decoder)) || !decoder ||
      FAILED(decoder->GetFrame(0, &frame)) || !frame)
    return false;
  out->pixels = imaging::ReadPixelsBGRA(frame);
  if (out->pixels.isNull()) return false;
  imaging::MetadataQueryReaderPtr reader;
  if (SUCCEEDED(frame->GetMetadataQueryReader(&reader)) && reader) {
    // EXIF bytes are kept only when the reader is the EXIF reader.
    if (auto exif = std::dynamic_pointer_cast<imaging::CExifQueryReader>(reader)) out->exif = exif->TiffBytes();
    imaging::PropVariant value;
    // Tag 274 is the EXIF orientation; a vector value is ignored.
    if (SUCCEEDED(reader->GetMetadataByName("/app1/ifd/{ushort=274}", &value)) && !value.IsVector()) {
      if (const auto* u = std::get_if<std::uint64_t>(&value.value)) out->orientation = int(*u & 0xFFFF);
    }
  }
  UINT count = 0;
  imaging::ColorContextPtr context;
  // The first call only counts profiles; one context is then fetched when there is at least one.
  if (SUCCEEDED(frame->GetColorContexts(0, nullptr, &count)) && count > 0 &&
      SUCCEEDED(imaging::ImagingFactory::Instance().CreateColorContext(&context)) && context) {
    UINT actual = 0;
    // Only exactly S_OK counts as a profile read.
    if (frame->GetColorContexts(1, &context, &actual) == S_OK && context) out->icc = context->Profile();
  }
  return true;
}

// The formats only Qt's image plug-ins read; the picture comes without metadata.
bool DecodeWithQt(const QString& path, Decoded* out) {
  // Qt's PNG reader would take a cut chunk's claimed length at its word (gigabytes).
  if (imaging::PngClaimsBytesItLacks(path)) return false;
  // Pixels stay as stored; with no metadata from Qt the orientation stays 0.
  QImageReader reader(path);
  reader.setAutoTransform(false);
  QImage image = reader.read();
  if (image.isNull()) return false;
  out->icc = {};
  const QByteArray icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
  out->icc.assign(icc.begin(), icc.end());
  out->pixels = image.convertToFormat(QImage::Format_ARGB32);
  return !out->pixels.isNull();
}

// The pixels are copied into a bitmap, run through the factory's flip-rotator and read back;
// orientation 6 swaps width and height. Any failure returns a null image.
QImage Turned(const QImage& pixels, int orientation) {
  const UINT transform = OrientationToTransform(orientation);
  if (transform == 0) return pixels;
  imaging::BitmapPtr bitmap;
  if (FAILED(imaging::ImagingFactory::Instance().CreateBitmapFromMemory(
          UINT(pixels.width()), UINT(pixels.height()), imaging::PixelFormat::BGRA32, UINT(pixels.bytesPerLine()),
          UINT(pixels.sizeInBytes()), pixels.constBits(), &bitmap)) ||
      !bitmap)
    return {};
  BitmapSourcePtr rotator;
  if (FAILED(imaging::ImagingFactory::Instance().CreateBitmapFlipRotator(bitmap, transform, &rotator)) || !rotator)
    return {};
  return imaging::ReadPixelsBGRA(rotator);
}

// sRGB pixels for the containers that cannot carry a profile.
QImage ToSrgb(QImage pixels, const std::vector<BYTE>& icc) {
  if (icc.empty()) return pixels;
  const QColorSpace space = QColorSpace::fromIccProfile(
      QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
  if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return pixels;
  pixels.setColorSpace(space);
  pixels.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
  return pixels.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

ConvertResult ConvertImage(const QString& source, const QString& target, int quality, int orientation) {
  try {
    const ContainerFormat container = ContainerFor(target);
    // Empty names and target formats outside the five containers are rejected before any file is
    // touched.
    if (source.isEmpty() || target.isEmpty() || container == ContainerFormat::Unknown) return ConvertResult::kBadArguments;
    // Reading and replacing the same resolved file in one step is refused.
    if (file_ops::ResolvedTarget(source) == file_ops::ResolvedTarget(target)) return ConvertResult::kBadArguments;
    // A conversion makes a new file; it never replaces one (the user may not even know it is there).
    if (NameTaken(target)) return ConvertResult::kTargetExists;

    Decoded decoded;
    if (!DecodeWithImaging(source, &decoded) && !DecodeWithQt(source, &decoded)) return ConvertResult::kUnreadable;
    // The caller's value wins when it is 1 to 8, else the file's tag, else 1: orientation 0 with
    // tag 6 gives 6.
    const int shown = IsOrientation(orientation) ? orientation : IsOrientation(decoded.orientation) ? decoded.orientation : 1;

    imaging::EncoderOptions options;
    // Quality 85 becomes 0.85; out-of-range values are clamped first, so 150 becomes 1.0.
    options.quality = float(std::clamp(quality, 0, 100)) / 100.0f;
    if (imaging::ContainerCanHoldExif(container)) options.exif = decoded.exif;
    if (imaging::ContainerCanHoldIcc(container)) options.icc = decoded.icc;

    QImage pixels;
    if (container == ContainerFormat::Jpeg) {
      // The turn is stored as the tag, the pixels stay as decoded (as a save of the viewer does).
      if (options.exif.empty()) {
        // Without EXIF, a fresh block carrying only the tag records a turn; upright pictures get
        // none.
        if (shown != 1) options.exif = imaging::MakeOrientationExif(shown);
        pixels = decoded.pixels;
      } else if (imaging::SetExifOrientation(options.exif, shown) || shown == 1) {
        pixels = decoded.pixels;
      } else {
        pixels = Turned(decoded.pixels, shown);  // no tag to hold the turn
      }
    } else {
      pixels = Turned(decoded.pixels, shown);
      // Upright now: a copied tag must not make other programs turn the picture again.
      if (!options.exif.empty()) imaging::SetExifOrientation(options.exif, 1);
      // BMP and GIF cannot carry a profile, so their colours are converted to sRGB.
      if (container == ContainerFormat::Bmp || container == ContainerFormat::Gif) pixels = ToSrgb(pixels, decoded.icc);
    }
    if (pixels.isNull()) return ConvertResult::kUnreadable;
    // Releases decoded's reference to the frame before encoding.
    decoded.pixels = QImage();

    // The picture is encoded into file first and reaches the target name only on CommitNew.
    file_ops::CReplaceFile file(target);
    if (!file.IsOpen()) return ConvertResult::kWriteFailed;
    HRESULT hr = E_INVALIDARG;
    switch (container) {
      case ContainerFormat::Bmp: hr = imaging::EncodeBmp(pixels, file.Descriptor()); break;
      case ContainerFormat::Jpeg: hr = imaging::EncodeJpeg(pixels, options, file.Descriptor()); break;
      case ContainerFormat::Gif: hr = imaging::EncodeGif(pixels, file.Descriptor()); break;
      case ContainerFormat::Tiff: hr = imaging::EncodeTiff(pixels, options, file.Descriptor()); break;
      case ContainerFormat::Png: hr = imaging::EncodePng(pixels, options, file.Descriptor()); break;
      default: break;
    }
    if (FAILED(hr)) return ConvertResult::kWriteFailed;
    // When the name is taken by then, the result is kTargetExists rather than kWriteFailed.
    if (!file.CommitNew()) return NameTaken(target) ? ConvertResult::kTargetExists : ConvertResult::kWriteFailed;
    return ConvertResult::kDone;
  } catch (const std::exception&) {
    return ConvertResult::kWriteFailed;
  }
}

}  // namespace render
