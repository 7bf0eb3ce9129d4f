/*
 * Opens a picture file and turns it into display bitmaps. OpenImageFile tries the imaging decoder
 * first, then Qt's reader, then an optional decoder module, and records which stage succeeded. A
 * loader holds the decoded source, an optional embedded colour profile and metadata whose
 * orientation is applied only when bitmaps are derived, so turning a picture changes a number and
 * not its pixels. Derived bitmaps are built as one chain (format conversion, scaling, colour
 * transform, flip-rotate) and materialised under a memory budget scope. The render functions paint
 * the result over the canvas colour after a swappable enhancement hook, and the thumbnail
 * functions feed the same path through a thumbnail cache.
 */
#include "image/wic_image_loader.h"

#include "app/app_config.h"
#include "basic_lib/startup_trace.h"
#include "basic_lib/paths.h"
#include "basic_lib/system_info.h"
#include "basic_lib/thumbnail_cache.h"
#include "image/decoder_plugin.h"
#include "image/enhancement.h"
#include "image/obj_image.h"
#include "imaging/factory.h"
#include "imaging/memory_budget.h"
#include "imaging/png_chunks.h"

#include <QColor>
#include <QImageReader>
#include <QLibrary>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

using imaging::BitmapPtr;
using imaging::BitmapSourcePtr;
using imaging::ColorContextPtr;
using imaging::ImagingFactory;
using imaging::PixelFormat;

namespace {

// Process-wide hook that every PaintOnCanvas call runs on the rendered picture; atomic so
// SetEnhanceHook can swap it while renders read it, and null turns enhancement off.
std::atomic<CWICImageLoader::EnhanceHook> g_enhance_hook{&EnhanceForDisplay};

imaging::WICBitmapInterpolationMode ScalingMode() {
  return system_info::IsWindows10OrLater() ? imaging::WICBitmapInterpolationModeHighQualityCubic
                                           : imaging::WICBitmapInterpolationModeFant;
}

// A failed or missing source reports 0 by 0; OpenImageFile reads a zero width as "nothing loaded".
SIZE SourceSize(const BitmapSourcePtr& source) {
  UINT w = 0, h = 0;
  if (!source || FAILED(source->GetSize(&w, &h))) return {};
  return {LONG(w), LONG(h)};
}

// sRGB <-> the embedded profile; the untransformed source when anything fails.
BitmapSourcePtr ColorTransform(const BitmapSourcePtr& source, const ColorContextPtr& embedded, bool reverse) {
  // Forward (reverse false) maps the embedded profile to sRGB for display; reverse maps sRGB to
  // the profile. Unlike Materialise, any failure falls back to the input rather than null.
  if (!source || !embedded) return source;
  ImagingFactory& factory = ImagingFactory::Instance();
  ColorContextPtr srgb;
  if (FAILED(factory.CreateColorContext(&srgb)) || !srgb || FAILED(srgb->InitializeFromExifColorSpace(1)))
    return source;
  BitmapSourcePtr out;
  const HRESULT hr = reverse ? factory.CreateColorTransformer(source, srgb, embedded, PixelFormat::BGRA32, &out)
                             : factory.CreateColorTransformer(source, embedded, srgb, PixelFormat::BGRA32, &out);
  return SUCCEEDED(hr) && out ? out : source;
}

BitmapSourcePtr Materialise(const BitmapSourcePtr& source) {
  BitmapPtr bitmap;
  // Copies the pixels out of the chain, so the decode and every step before it run here; null on
  // failure.
  if (FAILED(ImagingFactory::Instance().CreateBitmapFromSource(source, &bitmap)) || !bitmap) return nullptr;
  return bitmap;
}

// Materialised and turned; the unturned bitmap when no flip-rotator can be made for it. A turn
// that cannot be carried out (no memory within the budget) fails: a picture is never handed on
// in the wrong orientation for want of memory.
BitmapSourcePtr FlipRotate(const BitmapSourcePtr& bitmap, UINT transform) {
  // Transform 0 means no turn, so the bitmap passes through as it is.
  if (!bitmap || transform == 0) return bitmap;
  BitmapSourcePtr rotator;
  if (FAILED(ImagingFactory::Instance().CreateBitmapFlipRotator(bitmap, transform, &rotator)) || !rotator)
    return bitmap;
  // A failed materialisation returns null, not the unturned bitmap.
  return Materialise(rotator);
}

// A 32-bit top-down picture whose every pixel has full alpha.
bool IsOpaquePremultiplied(const FCObjImage& image) {
  const QImage pixels = image.ToQImage();
  // Any other format counts as not opaque, which only sends the picture down the slower canvas
  // path in PaintOnCanvas.
  if (pixels.isNull() || pixels.format() != QImage::Format_ARGB32_Premultiplied) return false;
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      if (qAlpha(row[x]) != 255) return false;
    }
  }
  return true;
}

BitmapSourcePtr Scale(const BitmapSourcePtr& source, UINT width, UINT height, imaging::WICBitmapInterpolationMode mode) {
  BitmapSourcePtr scaled;
  // Returns its own input when no scaler can be made; GetScaledBitmap compares pointers to notice
  // this.
  if (FAILED(ImagingFactory::Instance().CreateBitmapScaler(source, width, height, mode, &scaled)) || !scaled)
    return source;
  return scaled;
}

// A QImage as a factory bitmap, straight BGRA (or opaque BGR32).
BitmapSourcePtr BitmapFromQImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  const bool alpha = image.hasAlphaChannel();
  const QImage pixels = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (pixels.isNull()) return nullptr;
  BitmapPtr bitmap;
  // The total byte count must fit the UINT the factory takes: 40000 columns of 4 bytes by 30000
  // rows is 4.8e9 bytes and is refused.
  const std::uint64_t size = std::uint64_t(pixels.bytesPerLine()) * UINT(pixels.height());
  if (size > UINT_MAX) return nullptr;
  if (FAILED(ImagingFactory::Instance().CreateBitmapFromMemory(
          UINT(pixels.width()), UINT(pixels.height()), alpha ? PixelFormat::BGRA32 : PixelFormat::BGR32,
          UINT(pixels.bytesPerLine()), UINT(size), pixels.constBits(), &bitmap)))
    return nullptr;
  return bitmap;
}

}  // namespace

CWICImageLoader::RenderOptions CWICImageLoader::RenderOptions::FromConfig() {
  const CAppConfig& config = CAppConfig::Instance();
  RenderOptions options;
  // A snapshot of the configuration; later configuration changes do not reach options already
  // built.
  options.ignore_embedded_icc = config.ignore_embedded_icc != 0;
  options.canvas_back_color = config.canvas_back_color;
  options.enhance_mode = config.enhance_mode;
  return options;
}

void CWICImageLoader::SetEnhanceHook(EnhanceHook hook) { g_enhance_hook.store(hook); }

// ---- rules ----

UINT CWICImageLoader::OrientationToTransform(int orientation) {
  using namespace imaging;
  // Exif orientation values; 1 and anything outside 2 to 8 mean no transform, and 5 and 7 combine
  // a flip with a quarter turn.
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

int CWICImageLoader::NextOrientation(int orientation, bool clockwise) {
  // Out-of-range values are clamped first: 0 becomes 1, so a clockwise turn of a picture without
  // orientation gives 6.
  const int value = std::clamp(orientation, 1, 8);
  // Index = orientation; clockwise 1->6->3->8->1 and 2->7->4->5->2.
  static constexpr int kClockwise[9] = {0, 6, 7, 8, 5, 2, 3, 4, 1};
  static constexpr int kCounter[9] = {0, 8, 5, 6, 7, 4, 1, 2, 3};
  return clockwise ? kClockwise[value] : kCounter[value];
}

UINT CWICImageLoader::WidestFrame(const std::vector<UINT>& widths) {
  // Returns the first index with the greatest width, so ties keep the earlier frame; an empty list
  // gives 0, and a frame whose size could not be read counts as 0 wide.
  UINT best = 0;
  for (UINT i = 1; i < widths.size(); ++i) {
    if (widths[i] > widths[best]) best = i;
  }
  return best;
}

// ---- loading ----

CWICImageLoader::CWICImageLoader(const QString& path) { Load(path); }

// For pixels already decoded elsewhere: no decoder_ is set, so IsAnimated reports false for such a
// loader.
CWICImageLoader::CWICImageLoader(BitmapSourcePtr source, ColorContextPtr color_context)
    : source_(std::move(source)), color_context_(std::move(color_context)) {}

void CWICImageLoader::Load(const QString& path) {
  try {
    // Closing first means any failure below leaves the loader empty rather than holding the
    // previous file.
    Close();
    imaging::BitmapDecoderPtr decoder;
    if (FAILED(ImagingFactory::Instance().CreateDecoderFromFilename(path, &decoder)) || !decoder) return;
    // Stored before LoadFrame, which reads the frame through decoder_.
    decoder_ = decoder;

    UINT index = 0;
    imaging::ContainerFormat container = imaging::ContainerFormat::Unknown;
    // The result is not checked; container stays Unknown on failure, which selects frame 0.
    decoder_->GetContainerFormat(&container);
    // Only icon files pick a frame by width; every other format shows frame 0.
    if (container == imaging::ContainerFormat::Ico) {
      UINT count = 0;
      decoder_->GetFrameCount(&count);
      std::vector<UINT> widths;
      for (UINT i = 0; i < count; ++i) {
        imaging::BitmapFrameDecodePtr frame;
        UINT w = 0, h = 0;
        if (SUCCEEDED(decoder_->GetFrame(i, &frame)) && frame) frame->GetSize(&w, &h);
        widths.push_back(w);
      }
      index = WidestFrame(widths);
    }
    // A frame that cannot be read empties the loader, so GetSize gives 0 and OpenImageFile moves
    // on to the next stage.
    if (!LoadFrame(index)) Close();
  } catch (...) {
    Close();
  }
}

bool CWICImageLoader::LoadFrame(UINT index) {
  if (!decoder_) return false;
  try {
    imaging::BitmapFrameDecodePtr frame;
    if (FAILED(decoder_->GetFrame(index, &frame)) || !frame) return false;

    ColorContextPtr context;
    UINT count = 0;
    // The first call only asks how many profiles there are; the second reads the first one into
    // context.
    if (SUCCEEDED(frame->GetColorContexts(0, nullptr, &count)) && count > 0 &&
        SUCCEEDED(ImagingFactory::Instance().CreateColorContext(&context)) && context) {
      UINT actual = 0;
      // Anything other than S_OK or an empty profile drops it, so colour management is skipped for
      // this frame.
      if (frame->GetColorContexts(1, &context, &actual) != S_OK || !context || context->Profile().empty())
        context.reset();
    }
    color_context_ = context;
    source_ = frame;
    stage_ = DecodeStage::Imaging;
    // Reset before reading so no field from a previously loaded frame survives when the new frame
    // lacks it.
    metadata_ = ImageMetadata();
    ReadMetadata(metadata_, *frame);
    // On systems before Windows 8 the orientation tag is ignored unless the configuration asks for
    // it; orientation 0 maps to no transform.
    if (!system_info::IsWindows8OrLater() && !CAppConfig::Instance().orientation_by_tag) metadata_.orientation = 0;
    return true;
  } catch (...) {
    return false;
  }
}

void CWICImageLoader::Close() {
  color_context_.reset();
  metadata_ = ImageMetadata();
  source_.reset();
  decoder_.reset();
  stage_ = DecodeStage::None;
}

WICImageLoaderPtr CWICImageLoader::LoadWithQt(const QString& path) {
  QImageReader reader(path);
  // Qt must not turn the pixels itself: the loader applies orientation only from its own metadata,
  // which stays empty here.
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  // A header size over the pixel limit is refused before any pixels are decoded.
  if (size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) > ImagingFactory::MaxPixels())
    return nullptr;
  // The default limit (128 MB) refuses ordinary large photos. Half the picture budget: the
  // picture and our copy of it.
  reader.setAllocationLimit(int(imaging::CMemoryBudget::kPictureBytes / 2 / (1024 * 1024)));
  const QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) return nullptr;
  // Checked again after reading, since the header size may have been invalid and so skipped the
  // first check.
  if (std::uint64_t(image.width()) * std::uint64_t(image.height()) > ImagingFactory::MaxPixels()) return nullptr;
  BitmapSourcePtr bitmap = BitmapFromQImage(image);
  if (!bitmap) return nullptr;
  auto loader = std::make_shared<CWICImageLoader>(bitmap, nullptr);
  loader->stage_ = DecodeStage::Qt;
  return loader;
}

WICImageLoaderPtr CWICImageLoader::LoadWithPlugin(const QString& path) {
  // Absence of the module file is a plain failure.
  const QString module = paths::ProgramFolder() + QString::fromLatin1(kDecoderPluginFile);
  if (!paths::FileExists(module)) return nullptr;
  QLibrary library(module);
  auto load_image = reinterpret_cast<VistraDecoderPluginLoadImage>(library.resolve(kDecoderPluginExport));
  if (!load_image) return nullptr;

  BitmapSourcePtr bitmap;
  {
    // The object's code lives in the module: its pixels are copied out and it is deleted before
    // the module is unloaded, so nothing we keep points into unloaded code.
    std::unique_ptr<imaging::IBitmapSource> object(
        load_image(reinterpret_cast<const char16_t*>(path.utf16()), &ImagingFactory::Instance()));
    if (object) {
      // The shared pointers have no-op deleters so the helpers can read the object while the
      // unique_ptr keeps sole ownership.
      const SIZE size = SourceSize(BitmapSourcePtr(object.get(), [](imaging::IBitmapSource*) {}));
      if (size.cx > 0 && size.cy > 0 &&
          std::uint64_t(size.cx) * std::uint64_t(size.cy) <= ImagingFactory::MaxPixels())
        bitmap = Materialise(BitmapSourcePtr(object.get(), [](imaging::IBitmapSource*) {}));
    }
  }
  // Runs after the object has been deleted at the end of the block above.
  library.unload();
  if (!bitmap) return nullptr;
  auto loader = std::make_shared<CWICImageLoader>(bitmap, nullptr);
  loader->stage_ = DecodeStage::Plugin;
  return loader;
}

WICImageLoaderPtr CWICImageLoader::OpenImageFile(const QString& path) {
  try {
    startup_trace::Mark("picture opening");
    auto loader = std::make_shared<CWICImageLoader>(path);
    startup_trace::Mark("picture header read");
    // A non-zero width means the imaging decoder produced a frame.
    if (loader->GetSize().cx != 0) return loader;
    // The later stages' PNG readers (Qt's, FreeImage's) would take a cut chunk's claimed length at
    // its word and ask for gigabytes; ours, with their own limits, have had their say.
    if (imaging::PngClaimsBytesItLacks(path)) return nullptr;
    if (auto qt = LoadWithQt(path)) return qt;
    return LoadWithPlugin(path);
  } catch (...) {
    return nullptr;
  }
}

// ---- queries ----

SIZE CWICImageLoader::GetSize() const {
  SIZE size = SourceSize(source_);
  // A quarter turn swaps the sides: a stored 4000 by 3000 photo with orientation 6 reports 3000 by
  // 4000.
  if (TransformSwapsSides(GetTransform())) std::swap(size.cx, size.cy);
  return size;
}

bool CWICImageLoader::IsAnimated() const {
  // Loaders from the Qt and module stages have no decoder and are never animated.
  if (!decoder_) return false;
  imaging::ContainerFormat container = imaging::ContainerFormat::Unknown;
  UINT frames = 0;
  if (FAILED(decoder_->GetContainerFormat(&container)) || FAILED(decoder_->GetFrameCount(&frames))) return false;
  using imaging::ContainerFormat;
  const bool can_animate = container == ContainerFormat::Gif || container == ContainerFormat::Webp ||
                           container == ContainerFormat::Apng || container == ContainerFormat::Avif ||
                           container == ContainerFormat::Jxl;
  return can_animate && frames >= 2;
}

bool CWICImageLoader::IsLongImage() const {
  const SIZE size = GetSize();
  // Narrower than 1280 and more than four times as tall: 1000 by 4001 is long, 1000 by 4000 is
  // not. The 64-bit product keeps cx * 4 from overflowing.
  return size.cx < 1280 && std::int64_t(size.cx) * 4 < size.cy;
}

int CWICImageLoader::RotateOrientation(bool clockwise) {
  // Only the number changes; GetSize and every later derived bitmap follow it.
  metadata_.orientation = NextOrientation(metadata_.orientation, clockwise);
  return metadata_.orientation;
}

WICImageLoaderPtr CWICImageLoader::Copy() const {
  try {
    // The decoder, frame and profile are read-only once loaded; only Load and Close replace them.
    auto copy = std::make_shared<CWICImageLoader>(source_, color_context_);
    // metadata_ is a separate copy, so turning the copy leaves the original's orientation alone.
    copy->decoder_ = decoder_;
    copy->metadata_ = metadata_;
    copy->stage_ = stage_;
    return copy;
  } catch (...) {
    return nullptr;
  }
}

WICImageLoaderPtr CWICImageLoader::Turned(bool clockwise) const {
  WICImageLoaderPtr turned = Copy();
  if (turned) turned->RotateOrientation(clockwise);
  return turned;
}

// ---- derived bitmaps ----

BitmapSourcePtr CWICImageLoader::GetUprightBitmap(bool color_managed) const {
  try {
    if (!source_) return nullptr;
    // The budget scope covers every allocation of this decode until the function returns.
    const imaging::CBudgetScope budget;
    BitmapSourcePtr bitmap;
    PixelFormat format = PixelFormat::Undefined;
    // A ready BGRA bitmap (the Qt and plug-in stages, a resized copy) is used as it is.
    if (std::dynamic_pointer_cast<imaging::IBitmap>(source_) && SUCCEEDED(source_->GetPixelFormat(&format)) &&
        format == PixelFormat::BGRA32) {
      bitmap = source_;
    } else {
      BitmapSourcePtr source = source_;
      // The colour transform runs on the stored pixels before the conversion to BGRA.
      if (color_managed && color_context_) source = ColorTransform(source, color_context_, false);
      BitmapSourcePtr converted;
      if (FAILED(ImagingFactory::Instance().ConvertBitmapSource(PixelFormat::BGRA32, source, &converted)) || !converted)
        return nullptr;
      bitmap = Materialise(converted);
      if (!bitmap) return nullptr;
    }
    // Turned last, on the materialised BGRA bitmap.
    return FlipRotate(bitmap, GetTransform());
  } catch (...) {
    return nullptr;
  }
}

BitmapSourcePtr CWICImageLoader::GetScaledBitmap(UINT width, UINT height) const {
  try {
    const imaging::CBudgetScope budget;
    const SIZE full = GetSize();
    // The reduced chain is used only when the target is no larger on either side and smaller on at
    // least one: from 4000 by 3000, 400 by 300 takes it, while 4000 by 3000 or 5000 by 3750 go
    // through the full upright bitmap.
    if (width > 0 && height > 0 && width <= UINT(full.cx) && height <= UINT(full.cy) &&
        (width < UINT(full.cx) || height < UINT(full.cy))) {
      if (BitmapSourcePtr reduced = GetReducedBitmap(width, height, false)) return reduced;
    }
    BitmapSourcePtr upright = GetUprightBitmap(false);
    // A zero width or height asks for the picture at full size.
    if (!upright || width == 0 || height == 0) return upright;
    const SIZE size = SourceSize(upright);
    if (UINT(size.cx) == width && UINT(size.cy) == height) return upright;
    BitmapSourcePtr scaled = Scale(upright, width, height, ScalingMode());
    // The scaler could not be made, so the full-size bitmap is returned instead of failing.
    if (scaled == upright) return upright;
    BitmapSourcePtr bitmap = Materialise(scaled);
    // If the scaled pixels cannot be materialised, the full-size bitmap is returned instead.
    return bitmap ? bitmap : upright;
  } catch (...) {
    return nullptr;
  }
}

BitmapSourcePtr CWICImageLoader::GetReducedBitmap(UINT width, UINT height, bool color_managed) const {
  try {
    const imaging::CBudgetScope budget;
    BitmapSourcePtr source = ScaledChain(width, height, color_managed);
    if (!source) return nullptr;
    BitmapSourcePtr converted;
    if (FAILED(ImagingFactory::Instance().ConvertBitmapSource(PixelFormat::BGRA32, source, &converted)) || !converted)
      return nullptr;
    // When the chain ended in a turn it is already a bitmap and is returned as it is; otherwise
    // the chain is read out here.
    if (std::dynamic_pointer_cast<imaging::IBitmap>(converted)) return converted;
    return Materialise(converted);
  } catch (...) {
    return nullptr;
  }
}

BitmapSourcePtr CWICImageLoader::ScaledChain(UINT width, UINT height, bool color_manage) const {
  // Width and height are the upright target size.
  if (!source_ || width == 0 || height == 0) return nullptr;
  ImagingFactory& factory = ImagingFactory::Instance();
  // Opaque and premultiplied pixels scale as they are; converting them to straight BGRA first
  // would cost a pass over the full-size picture (the scaler works premultiplied).
  PixelFormat format = PixelFormat::Undefined;
  // The result is not checked; an unread format stays Undefined and goes through the conversion.
  source_->GetPixelFormat(&format);
  const bool scale_as_is = format == PixelFormat::BGR32 || format == PixelFormat::PBGRA32;
  BitmapSourcePtr source = source_;
  if (!scale_as_is && (FAILED(factory.ConvertBitmapSource(PixelFormat::BGRA32, source_, &source)) || !source))
    return nullptr;

  // Scaled first (a JPEG frame behind the scaler decodes at a reduced DCT size), so the colour
  // transform and the turn work on the small picture only.
  const UINT transform = GetTransform();
  // The scaler works on the stored orientation: stored 4000 by 3000 with orientation 6 and a 300
  // by 400 request scales to 400 by 300 and the turn then gives 300 by 400.
  if (TransformSwapsSides(transform)) std::swap(width, height);
  // If no scaler can be made, Scale returns the unscaled source and the rest of the chain runs at
  // full size.
  source = Scale(source, width, height, imaging::WICBitmapInterpolationModeFant);
  if (scale_as_is) {
    BitmapSourcePtr converted;
    if (FAILED(factory.ConvertBitmapSource(PixelFormat::BGRA32, source, &converted)) || !converted) return nullptr;
    source = converted;
  }
  if (color_manage && color_context_) source = ColorTransform(source, color_context_, false);
  if (transform != 0) {
    // FlipRotate expects a materialised bitmap, so the chain is read out here, at the reduced
    // size.
    BitmapSourcePtr bitmap = Materialise(source);
    if (!bitmap) return nullptr;
    source = FlipRotate(bitmap, transform);
  }
  return source;
}

bool CWICImageLoader::RenderImage(UINT width, UINT height, bool color_manage, FCObjImage& image) const {
  // One budget for the whole of this picture's decode and render.
  const imaging::CBudgetScope budget;
  BitmapSourcePtr source = ScaledChain(width, height, color_manage);
  // CreateFromSource pulls the chain as premultiplied BGRA, so the decode, scale, colour transform
  // and turn all happen inside this one budget scope.
  return source && image.CreateFromSource(source, PixelFormat::PBGRA32);
}

bool CWICImageLoader::EnhancesNothing(const RenderOptions& options) {
  const EnhanceHook hook = g_enhance_hook.load();
  // True only with no hook, or with the default hook and a mode that creates no effect; any other
  // hook always counts as enhancing.
  return !hook || (hook == &EnhanceForDisplay && !CEnhancement::CreateEffect(options.enhance_mode));
}

bool CWICImageLoader::PaintOnCanvas(FCObjImage& image, const RenderOptions& options, QImage& bitmap) {
  // The hook changes the picture in place before it is checked for transparency.
  if (EnhanceHook hook = g_enhance_hook.load()) hook(image, options.enhance_mode);
  // Most pictures are opaque: drawn over the canvas they stay as they are, so they are copied
  // once instead of being filled, blended and copied again.
  if (IsOpaquePremultiplied(image)) {
    // copy() gives a deep copy, so the result shares no pixels with image.
    bitmap = image.ToQImage().copy();
    return !bitmap.isNull();
  }
  QImage canvas(image.Width(), image.Height(), QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return false;
  // The canvas colour is taken apart into its red, green and blue components; the canvas is fully
  // opaque.
  canvas.fill(QColor(GetRValue(options.canvas_back_color), GetGValue(options.canvas_back_color),
                     GetBValue(options.canvas_back_color)));
  QPainter painter(&canvas);
  image.Draw(painter, 0, 0, image.Width(), image.Height());
  painter.end();
  bitmap = canvas;
  return true;
}

bool CWICImageLoader::RenderToDeviceBitmap(UINT width, UINT height, QImage& bitmap) const {
  // Reads the configuration anew on each call.
  return RenderToDeviceBitmap(width, height, bitmap, RenderOptions::FromConfig());
}

bool CWICImageLoader::RenderToDeviceBitmap(UINT width, UINT height, QImage& bitmap,
                                           const RenderOptions& options) const {
  try {
    FCObjImage image;
    // Colour managed unless the configuration says to ignore embedded profiles.
    if (!RenderImage(width, height, !options.ignore_embedded_icc, image)) return false;
    return PaintOnCanvas(image, options, bitmap);
  } catch (...) {
    return false;
  }
}

// ---- thumbnails ----

QImage CWICImageLoader::MakeThumbnail(const QString& path, UINT max_side) {
  try {
    // Goes through every loading stage, so any format OpenImageFile can read can produce a
    // thumbnail.
    WICImageLoaderPtr loader = OpenImageFile(path);
    if (!loader || max_side == 0) return {};
    const SIZE size = loader->GetSize();
    if (size.cx <= 0 || size.cy <= 0) return {};
    UINT width = UINT(size.cx), height = UINT(size.cy);
    if (width > max_side || height > max_side) {
      // The side ratios keep the aspect: 4000 by 3000 with max_side 256 gives ratio 0.064, so 256
      // by 192. Smaller pictures keep their own size, and neither side drops below 1.
      const double ratio = std::min(double(max_side) / width, double(max_side) / height);
      width = std::max(1u, UINT(std::lround(width * ratio)));
      height = std::max(1u, UINT(std::lround(height * ratio)));
    }
    FCObjImage image;
    // Thumbnails are always colour managed.
    if (!loader->RenderImage(width, height, true, image)) return {};
    return image.ToQImage().copy();
  } catch (...) {
    return {};
  }
}

CWICImageLoader::Thumbnail CWICImageLoader::RequestThumbnail(const QString& path, UINT size, int mode) {
  Thumbnail result;
  try {
    // The cache is handed MakeThumbnail to build pictures it does not hold.
    const CThumbnailCache cache(&CWICImageLoader::MakeThumbnail);
    const UINT limit = kThumbnailLimit;
    switch (mode) {
      // Mode 0 looks in the cache only: at the requested size scaled when it exceeds the limit,
      // else at the limit. On a miss it asks for a fast 256-pixel extract and sets flags to 1 to
      // mark that result.
      case 0:
        if (size > limit)
          cache.GetThumbnail(path, size, WTS_INCACHEONLY | WTS_SCALETOREQUESTEDSIZE, &result.bitmap);
        else
          cache.GetThumbnail(path, limit, WTS_INCACHEONLY, &result.bitmap);
        if (result.bitmap.isNull()) {
          cache.GetThumbnail(path, 256, WTS_FASTEXTRACT, &result.bitmap);
          result.flags = 1;
        }
        break;
      case 1:
        // Mode 1 asks for the requested size scaled to fit; mode 2 asks at the limit with a full
        // extract; any other mode returns an empty thumbnail.
        cache.GetThumbnail(path, size, WTS_SCALETOREQUESTEDSIZE, &result.bitmap);
        break;
      case 2:
        cache.GetThumbnail(path, limit, WTS_EXTRACT, &result.bitmap);
        break;
      default:
        break;
    }
  } catch (...) {
    result = Thumbnail();
  }
  return result;
}

bool CWICImageLoader::OpaqueToDeviceBitmap(const QImage& picture, UINT width, UINT height, QImage& bitmap,
                                           const RenderOptions& options) {
  try {
    // Only pictures without alpha are taken, because the fast path below skips the canvas.
    if (picture.isNull() || picture.hasAlphaChannel() || width == 0 || height == 0) return false;
    if (!EnhancesNothing(options)) {
      // The general path, which applies the enhancement.
      CWICImageLoader loader(BitmapFromQImage(picture), nullptr);
      return loader.RenderToDeviceBitmap(width, height, bitmap, options);
    }
    // Without alpha or an enhancement, scaled is what the display path would draw over the canvas.
    QImage scaled = picture.convertToFormat(QImage::Format_RGB32);
    if (UINT(scaled.width()) != width || UINT(scaled.height()) != height)
      scaled = scaled.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return false;
    // RGB32 keeps its unused byte at 255: as premultiplied pixels that is full alpha.
    QImage result = std::move(scaled).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) return false;
    bitmap = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

bool CWICImageLoader::ThumbnailToDeviceBitmap(const QImage& thumbnail, UINT width, UINT height, QImage& bitmap,
                                              UINT /*transform*/, const ColorContextPtr& color_context,
                                              const RenderOptions& options) {
  try {
    if (width == 0 || height == 0) return false;
    // Opaque and without a profile, the thumbnail goes down the fast path and may skip the canvas.
    if (!thumbnail.hasAlphaChannel() && !color_context)
      return OpaqueToDeviceBitmap(thumbnail, width, height, bitmap, options);
    BitmapSourcePtr source = BitmapFromQImage(thumbnail);
    if (!source) return false;
    BitmapSourcePtr converted;
    if (FAILED(ImagingFactory::Instance().ConvertBitmapSource(PixelFormat::BGRA32, source, &converted)) || !converted)
      return false;
    // Linear interpolation for thumbnails, not the scaling mode used for full pictures.
    source = Scale(converted, width, height, imaging::WICBitmapInterpolationModeLinear);
    // The reverse direction, from sRGB to the given profile.
    if (color_context) source = ColorTransform(source, color_context, true);
    FCObjImage image;
    // Reading the chain as premultiplied BGRA runs the conversion, scale and colour transform
    // here.
    if (!image.CreateFromSource(source, PixelFormat::PBGRA32)) return false;
    return PaintOnCanvas(image, options, bitmap);
  } catch (...) {
    return false;
  }
}
