/*
 * Holds one picture as a materialised bitmap from the imaging component and edits it for the
 * toolkit image interface. Each edit (resize, crop, turn, flip) builds one more source over
 * source_ and hands it to Replace, which reads it into a new bitmap at once and swaps it in only
 * on success. Pixel work that the imaging component lacks (blur, rounded corners, colour key) goes
 * the other way: Pixels renders the bitmap to a premultiplied QImage, the shared helpers change
 * it, and ReplaceWithPixels wraps the result as a new bitmap. mode_ is kept across loads and Clear
 * and used by every later scaler.
 */
#include "image/toolkit/wic_image_impl.h"

#include "image/toolkit/image_pixels.h"
#include "imaging/bitmap.h"
#include "imaging/encoder.h"
#include "imaging/factory.h"

#include <QByteArray>
#include <limits>
#include <QPainter>

using imaging::BitmapSourcePtr;
using imaging::ImagingFactory;
using imaging::PixelFormat;

namespace {

// Skin pictures carry no useful resolution; the screen's nominal one.
constexpr double kDpi = 96.0;

bool Ok(HRESULT hr) { return hr >= 0; }

}  // namespace

// Creating a bitmap from the source pulls the whole chain now, so a decode or scale failure is
// reported here and not at a later draw; a zero-sized result also counts as failure, and source_,
// width_ and height_ are left untouched.
bool CWICImageImpl::Replace(const BitmapSourcePtr& source) {
  if (!source) return false;
  imaging::BitmapPtr bitmap;
  if (!Ok(ImagingFactory::Instance().CreateBitmapFromSource(source, &bitmap)) || !bitmap) return false;
  UINT w = 0;
  UINT h = 0;
  if (!Ok(bitmap->GetSize(&w, &h)) || w == 0 || h == 0) return false;
  source_ = bitmap;
  width_ = int(w);
  height_ = int(h);
  return true;
}

bool CWICImageImpl::ReplaceWithPixels(const QImage& pixels) {
  // Conversion first, because the memory bitmap is built from premultiplied pixels and Pixels
  // expects them back the same way.
  const QImage image = image_toolkit::Premultiplied(pixels);
  if (image.isNull()) return false;
  return Replace(std::make_shared<imaging::CMemoryBitmap>(image, kDpi, kDpi));
}

QImage CWICImageImpl::Pixels() const {
  if (!source_) return QImage();
  QImage image;
  // Renders the held bitmap into a QImage; any failure gives a null image, which every caller
  // treats as failure.
  if (!Ok(imaging::RenderSource(source_.get(), &image))) return QImage();
  return image_toolkit::Premultiplied(image);
}

bool CWICImageImpl::LoadFromDecoder(const imaging::BitmapDecoderPtr& decoder) {
  UINT frames = 0;
  // Only the first frame is ever read, so an animated file loads as its first picture.
  if (!decoder || !Ok(decoder->GetFrameCount(&frames)) || frames == 0) return false;
  imaging::BitmapFrameDecodePtr frame;
  if (!Ok(decoder->GetFrame(0, &frame)) || !frame) return false;
  BitmapSourcePtr converted;
  // Converted to premultiplied BGRA so every held bitmap has one format, the one the toolkit pixel
  // helpers work on.
  if (!Ok(ImagingFactory::Instance().ConvertBitmapSource(PixelFormat::PBGRA32, frame, &converted))) return false;
  return Replace(converted);
}

bool CWICImageImpl::LoadFromFile(const QString& path) {
  if (path.isEmpty()) return false;
  imaging::BitmapDecoderPtr decoder;
  if (!Ok(ImagingFactory::Instance().CreateDecoderFromFilename(path, &decoder))) return false;
  return LoadFromDecoder(decoder);
}

bool CWICImageImpl::LoadFromMemory(const void* data, std::size_t size) {
  // The upper bound keeps the size within the int range before it becomes a qsizetype for the byte
  // array.
  if (!data || size < 7 || size > std::size_t(std::numeric_limits<int>::max())) return false;
  imaging::BitmapDecoderPtr decoder;
  const QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
  if (!Ok(ImagingFactory::Instance().CreateDecoderFromMemory(bytes, &decoder))) return false;
  return LoadFromDecoder(decoder);
}

bool CWICImageImpl::LoadFromBitmap(const QImage& bitmap) { return ReplaceWithPixels(bitmap); }

bool CWICImageImpl::CopyFrom(const IImageImpl& other) {
  // Another bitmap of this backend is shared, not copied; any other backend is taken through its
  // own pixels.
  if (auto* same = dynamic_cast<const CWICImageImpl*>(&other)) {
    if (!same->source_) return false;
    // Materialised sources never change, so sharing is safe.
    source_ = same->source_;
    width_ = same->width_;
    height_ = same->height_;
    mode_ = same->mode_;
    return true;
  }
  // A null image from the other backend makes ReplaceWithPixels return false.
  return ReplaceWithPixels(other.CreateBitmap(nullptr, 0));
}

bool CWICImageImpl::Resize(int width, int height) {
  if (!source_ || width <= 0 || height <= 0) return false;
  BitmapSourcePtr scaled;
  if (!Ok(ImagingFactory::Instance().CreateBitmapScaler(source_, UINT(width), UINT(height), mode_, &scaled)))
    return false;
  return Replace(scaled);
}

bool CWICImageImpl::Crop(int x, int y, int width, int height) {
  if (!source_) return false;
  BitmapSourcePtr clipped;
  if (!Ok(ImagingFactory::Instance().CreateBitmapClipper(source_, imaging::WICRect{x, y, width, height}, &clipped)))
    return false;
  return Replace(clipped);
}

bool CWICImageImpl::Rotate(int kind) {
  if (!source_) return false;
  // Kinds 1 to 3 pass straight through as the transform value; any other kind becomes Rotate0,
  // which still rebuilds the bitmap unchanged.
  const UINT transform = kind >= 1 && kind <= 3 ? UINT(kind) : imaging::WICBitmapTransformRotate0;
  BitmapSourcePtr turned;
  if (!Ok(ImagingFactory::Instance().CreateBitmapFlipRotator(source_, transform, &turned))) return false;
  return Replace(turned);
}

bool CWICImageImpl::FlipHorizontal() {
  if (!source_) return false;
  BitmapSourcePtr flipped;
  if (!Ok(ImagingFactory::Instance().CreateBitmapFlipRotator(source_, imaging::WICBitmapTransformFlipHorizontal,
                                                            &flipped)))
    return false;
  return Replace(flipped);
}

bool CWICImageImpl::FlipVertical() {
  if (!source_) return false;
  BitmapSourcePtr flipped;
  if (!Ok(ImagingFactory::Instance().CreateBitmapFlipRotator(source_, imaging::WICBitmapTransformFlipVertical,
                                                            &flipped)))
    return false;
  return Replace(flipped);
}

bool CWICImageImpl::Blur(int radius) {
  if (!source_) return false;
  // GaussianBlur gives a null image for a bad radius or short memory; ReplaceWithPixels then fails
  // and the picture stays as it was.
  return ReplaceWithPixels(image_toolkit::GaussianBlur(Pixels(), radius));
}

bool CWICImageImpl::SetInterpolation(int kind) {
  // The value is stored unchecked; it affects only the next Resize and DrawStretched, not the
  // current pixels.
  mode_ = imaging::WICBitmapInterpolationMode(UINT(kind));
  return true;
}

QImage CWICImageImpl::CreateBitmap(bool* transparent, std::uint32_t color_key) const {
  // Our pixels are premultiplied already; multiplying the colours by alpha again here would darken
  // every translucent edge of a skin.
  QImage image = Pixels();
  if (image.isNull()) return image;
  // Makes the pixel buffer this image's own before the colour key writes into it.
  image.detach();
  image_toolkit::ApplyColorKey(&image, transparent, color_key);
  return image;
}

bool CWICImageImpl::SaveToFile(const QString& path) const {
  const char* format = image_toolkit::SaveFormatFor(path);
  if (!source_ || !format) return false;
  const QByteArray name(format);
  // SaveFormatFor gives only these three names, so any name other than JPEG or PNG selects BMP.
  const imaging::ContainerFormat container = name == "JPEG" ? imaging::ContainerFormat::Jpeg
                                             : name == "PNG" ? imaging::ContainerFormat::Png
                                                             : imaging::ContainerFormat::Bmp;
  return Ok(imaging::EncodeToFile(container, source_, imaging::EncoderOptions{}, path));
}

bool CWICImageImpl::DrawStretched(QPainter* painter, int src_x, int src_y, int src_width, int src_height, int dst_x,
                                  int dst_y, int dst_width, int dst_height) const {
  if (!painter || !source_ || dst_width <= 0 || dst_height <= 0) return false;
  // Clipped and scaled as one chain, rendered once: nothing in between is materialised.
  ImagingFactory& factory = ImagingFactory::Instance();
  BitmapSourcePtr part;
  if (!Ok(factory.CreateBitmapClipper(source_, imaging::WICRect{src_x, src_y, src_width, src_height}, &part)))
    return false;
  // When the sizes match, the scaler is skipped and the clipped pixels are drawn one for one.
  if (src_width != dst_width || src_height != dst_height) {
    BitmapSourcePtr scaled;
    if (!Ok(factory.CreateBitmapScaler(part, UINT(dst_width), UINT(dst_height), mode_, &scaled))) return false;
    part = scaled;
  }
  QImage pixels;
  if (!Ok(imaging::RenderSource(part.get(), &pixels))) return false;
  pixels = image_toolkit::Premultiplied(pixels);
  if (pixels.isNull()) return false;
  painter->save();
  // Source mode writes the pixels, alpha included, over the target instead of blending them.
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->drawImage(QPoint(dst_x, dst_y), pixels);
  painter->restore();
  return true;
}

bool CWICImageImpl::Draw(QPainter* painter) const {
  const QImage pixels = Pixels();
  // Pixels is rendered before the painter is checked, so a null painter still costs one render.
  if (!painter || pixels.isNull()) return false;
  painter->save();
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->drawImage(QPoint(0, 0), pixels);
  painter->restore();
  return true;
}

bool CWICImageImpl::Clear() {
  // mode_ is kept, so a later load scales with the same interpolation.
  source_.reset();
  width_ = 0;
  height_ = 0;
  return true;
}

bool CWICImageImpl::RoundCorners(int radius) {
  // A zero radius succeeds even with no picture loaded.
  if (radius == 0) return true;
  if (!source_ || radius < 0) return false;
  // For a 100 by 80 picture and radius 10, d is 20 and the corner squares start at (0,0), (79,0),
  // (79,59) and (0,59).
  const int d = 2 * radius;
  const std::array<QPoint, 4> squares = {QPoint(0, 0), QPoint(width_ - d - 1, 0),
                                         QPoint(width_ - d - 1, height_ - d - 1), QPoint(0, height_ - d - 1)};
  return ReplaceWithPixels(image_toolkit::ClipRoundCorners(Pixels(), radius, squares));
}
