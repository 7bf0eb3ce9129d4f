#pragma once
// A synchronous pre-render: the fit frame is rendered at construction through the loader's display
// path, zoomed-in views are drawn from the loader's upright picture (with halved copies for strong
// reductions). It stands in until the key-frame pre-render with its background tasks exists, and
// keeps the view logic usable and testable meanwhile.
#include "image/wic_image_loader.h"
#include "view_render/pre_render.h"

#include <vector>

class CPreRenderSimple : public CPreRender {
 public:
  CPreRenderSimple(IPreRenderOwner& owner, WICImageLoaderPtr loader,
                   const CWICImageLoader::RenderOptions& options);

  QImage GetFitBitmap(bool final_only) const override;
  void Draw(QPainter& painter, const QRect& dest) override;

  // Draws the part of image that falls into the painter's clip when image is stretched over dest.
  // Strips drawn one by one match one draw of the whole, because every draw uses the same mapping.
  static void DrawStretched(QPainter& painter, const QImage& image, const QRect& dest, bool smooth);

 private:
  // The upright picture, or a halved copy of it that is still at least half of dest's size.
  const QImage* SourceFor(const QRect& dest);

  IPreRenderOwner& owner_;
  WICImageLoaderPtr loader_;
  CWICImageLoader::RenderOptions options_;
  float fit_ratio_;
  QImage fit_;
  // [0] the upright picture (made at the first zoom beyond fit), then halves of it.
  std::vector<QImage> levels_;
  bool upright_failed_ = false;
};
