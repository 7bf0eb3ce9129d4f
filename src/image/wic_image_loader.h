#pragma once
// One opened picture: the decoder, the chosen frame (or a ready bitmap), its colour profile and its
// metadata record, and the bitmaps derived from them (upright, scaled, rendered for display).
// Always held by std::shared_ptr. Derivations leave the loader unchanged, so several pool tasks may
// use one loader at once; Load, Close and RotateOrientation belong to the user-interface thread.
// No operation throws.
#include "basic_lib/win_types.h"
#include "image/image_metadata.h"
#include "imaging/wic.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class FCObjImage;
class CWICImageLoader;
using WICImageLoaderPtr = std::shared_ptr<CWICImageLoader>;

class CWICImageLoader {
 public:
  // Which decoding stage produced the picture.
  enum class DecodeStage { None, Imaging, Qt, Plugin };

  // What the display path reads from the configuration; tasks take a copy on the UI thread.
  struct RenderOptions {
    bool ignore_embedded_icc = false;
    COLORREF canvas_back_color = RGB(255, 255, 255);
    int enhance_mode = 0;
    static RenderOptions FromConfig();
  };

  // The enhancement step of the display path, provided by the pixel effects.
  using EnhanceHook = void (*)(FCObjImage& image, int enhance_mode);
  static void SetEnhanceHook(EnhanceHook hook);

  // A shell thumbnail and its result flags (bit 0: low quality, not to be shown as the picture).
  struct Thumbnail {
    QImage bitmap;
    UINT flags = 0;
  };

  // The load chain: our decoders, then Qt's image plug-ins, then the decoder plug-in module.
  // Null when none of them could decode the file.
  static WICImageLoaderPtr OpenImageFile(const QString& path);

  CWICImageLoader() = default;
  // Our decoders only; the loader stays empty when they fail.
  explicit CWICImageLoader(const QString& path);
  // Around a ready source: no decoder, empty metadata.
  CWICImageLoader(imaging::BitmapSourcePtr source, imaging::ColorContextPtr color_context);
  CWICImageLoader(const CWICImageLoader&) = delete;
  CWICImageLoader& operator=(const CWICImageLoader&) = delete;

  void Load(const QString& path);
  bool LoadFrame(UINT index);
  // Drops everything read from the file (before the file is overwritten).
  void Close();

  // The upright size; (0, 0) without a picture.
  SIZE GetSize() const;
  bool IsAnimated() const;
  // A tall strip: upright width < 1280 and 4 * width < height.
  bool IsLongImage() const;

  // 32-bit BGRA, turned upright, materialised; colour-managed to sRGB when asked and a profile exists.
  imaging::BitmapSourcePtr GetUprightBitmap(bool color_managed) const;
  // GetUprightBitmap(false) scaled to exactly width x height; a reduction is made while decoding.
  imaging::BitmapSourcePtr GetScaledBitmap(UINT width, UINT height) const;
  // The upright picture reduced to exactly width x height while it is decoded, so that the full
  // size is never held: 32-bit BGRA, materialised, colour-managed to sRGB when asked.
  imaging::BitmapSourcePtr GetReducedBitmap(UINT width, UINT height, bool color_managed) const;
  // The upright, sRGB picture on the clipboard, with the file at path when it still exists.
  // False when nothing was placed.
  bool CopyToClipboard(const QString& path) const;
  // A quarter turn of the orientation, pixels untouched. Returns the new orientation. Only for a
  // loader no other thread holds: a shared one is turned with Turned().
  int RotateOrientation(bool clockwise);
  // A loader of the same decoded picture (decoder, frame and profile shared, metadata copied), for
  // work on another thread that must not see later changes of this one. Null when out of memory.
  WICImageLoaderPtr Copy() const;
  // Copy() turned a quarter further. This one stays as it is, so pool tasks that hold it keep
  // rendering the turn they were queued with, without a lock.
  WICImageLoaderPtr Turned(bool clockwise) const;

  // The display path: the picture at the upright size width x height, scaled before it is
  // colour-managed and turned, drawn over the canvas colour into bitmap (premultiplied ARGB32).
  // false (bitmap unchanged) when there is nothing to draw.
  bool RenderToDeviceBitmap(UINT width, UINT height, QImage& bitmap) const;
  bool RenderToDeviceBitmap(UINT width, UINT height, QImage& bitmap, const RenderOptions& options) const;

  // The thumbnail of path from the shared thumbnail cache. mode 0: the cached one (of size, or of
  // the largest size), else a smaller cached one flagged low quality; it never decodes the
  // picture, so the user-interface thread may ask. mode 1: size, made when missing; mode 2: the
  // largest size, made when missing (pool threads).
  static Thumbnail RequestThumbnail(const QString& path, UINT size, int mode);
  // A thumbnail scaled to width x height (linear), optionally turned from sRGB back into the given
  // profile, then finished as the display path does. transform is ignored: thumbnails are upright.
  static bool ThumbnailToDeviceBitmap(const QImage& thumbnail, UINT width, UINT height, QImage& bitmap,
                                      UINT transform, const imaging::ColorContextPtr& color_context,
                                      const RenderOptions& options = RenderOptions::FromConfig());
  // An opaque picture scaled (smoothly) to width x height and finished as the display path does
  // (no colour management, no turn): the bitmap the display path makes of it, without its
  // intermediate copies. false (bitmap unchanged) for a null picture or one with alpha.
  static bool OpaqueToDeviceBitmap(const QImage& picture, UINT width, UINT height, QImage& bitmap,
                                   const RenderOptions& options = RenderOptions::FromConfig());
  // The thumbnail producer for the cache: upright, sRGB, alpha kept, never enlarged.
  static QImage MakeThumbnail(const QString& path, UINT max_side);

  // The rules behind the operations above.
  static UINT OrientationToTransform(int orientation);
  static bool TransformSwapsSides(UINT transform) { return (transform & 1) != 0; }
  static int NextOrientation(int orientation, bool clockwise);
  // The index of the widest frame, the first one on a tie (how an icon's frame is chosen).
  static UINT WidestFrame(const std::vector<UINT>& widths);
  // The largest thumbnail size asked of the cache.
  static constexpr UINT kThumbnailLimit = 1024;

  DecodeStage GetDecodeStage() const { return stage_; }
  const imaging::BitmapDecoderPtr& GetDecoder() const { return decoder_; }
  const imaging::BitmapSourcePtr& GetSource() const { return source_; }
  const imaging::ColorContextPtr& GetColorContext() const { return color_context_; }
  const ImageMetadata& GetMetadata() const { return metadata_; }
  ImageMetadata& GetMetadata() { return metadata_; }
  UINT GetTransform() const { return OrientationToTransform(metadata_.orientation); }

 private:
  static WICImageLoaderPtr LoadWithQt(const QString& path);
  static WICImageLoaderPtr LoadWithPlugin(const QString& path);
  // Steps 1 to 4 of the display path: the chain that scales (reducing while decoding where the
  // decoder can), colour-manages and turns; null when it cannot be built.
  imaging::BitmapSourcePtr ScaledChain(UINT width, UINT height, bool color_manage) const;
  // Steps 1 to 5 of the display path.
  bool RenderImage(UINT width, UINT height, bool color_manage, FCObjImage& image) const;
  // Steps 6 and 7: the enhancement, then the image drawn over the canvas colour into bitmap.
  static bool PaintOnCanvas(FCObjImage& image, const RenderOptions& options, QImage& bitmap);
  // Whether step 6 leaves every picture as it is with these options.
  static bool EnhancesNothing(const RenderOptions& options);

  imaging::BitmapDecoderPtr decoder_;
  imaging::BitmapSourcePtr source_;
  ImageMetadata metadata_;
  imaging::ColorContextPtr color_context_;
  DecodeStage stage_ = DecodeStage::None;
};
