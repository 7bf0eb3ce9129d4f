#pragma once
// What the pre-render tests share: the view state of a laid-out view, and the pre-render drawn at
// that view's ratio.
#include "view_render/pre_render_key_frame.h"
#include "view_render/view_render.h"

#include <QImage>
#include <QPainter>

#include <functional>

// Fit ratio, zoom ratio and sizes as CViewRender computes them for a view of the given size.
class TestOwner : public IPreRenderOwner {
 public:
  TestOwner(SIZE image, int view_width, int view_height)
      : image_(image), fit_(CViewRender::FitRatioFor(image, view_width, view_height)), ratio_(fit_) {}
  SIZE GetImageSize() const override { return image_; }
  float GetZoomRatio() const override { return ratio_; }
  float GetFitRatio() const override { return fit_; }
  SIZE GetZoomedSize() const override { return CViewRender::ZoomedSizeFor(image_, ratio_); }
  void Refresh() override {
    ++refreshes;
    if (on_refresh) on_refresh();
  }
  HWND GetViewWindow() const override { return view_window; }

  void SetRatio(float ratio) { ratio_ = ratio; }

  int refreshes = 0;
  std::function<void()> on_refresh;
  HWND view_window = 0;

 private:
  SIZE image_;
  float fit_;
  float ratio_;
};

// The pre-render drawn at the owner's ratio into a black canvas of the zoomed size.
inline QImage Render(CPreRenderKeyFrame& pre_render, const IPreRenderOwner& owner) {
  const SIZE zoomed = owner.GetZoomedSize();
  QImage canvas(int(zoomed.cx), int(zoomed.cy), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::black);
  QPainter painter(&canvas);
  pre_render.Draw(painter, canvas.rect());
  return canvas;
}
