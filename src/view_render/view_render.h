#pragma once
// Everything about showing the current picture in the image view: the fit-to-window layout, the
// zoom ratio and its limits, zooming about an anchor, panning within the picture's edges, and
// painting from a back buffer. Free of widget code: the host window is reached through
// IViewRenderHost, and painting goes to whatever QPainter the host hands in.
#include "basic_lib/win_types.h"
#include "image/wic_image_loader.h"
#include "view_render/buffered_view.h"
#include "view_render/pre_render.h"
#include "view_render/viewport.h"

#include <memory>

class QPainter;

// The window that shows the view.
class IViewRenderHost {
 public:
  virtual ~IViewRenderHost() = default;
  // Repaint the view now (the back buffer changed).
  virtual void InvalidateView() = 0;
  // The ratio to show as the zoom percentage (the main window's title).
  virtual void ReportZoomRatio(float ratio) = 0;
  // A new layout makes the running pre-render work of the old one useless.
  virtual void CancelBackgroundWork() = 0;
  // The image view's window, told when the first fit frame is shown; 0 when there is none.
  virtual HWND GetViewWindow() const { return 0; }
};

// The settings the view honours, read once per view.
struct ViewSettings {
  int max_zoom_ratio = 8;
  bool double_click_actual_size = false;  // toggle between fit and 100 % instead of fit and 2 x fit
  bool long_image_mode = false;
  COLORREF canvas_back_color = RGB(255, 255, 255);
  // Device pixels per view unit. The renderer lays out and draws in device pixels so that a photo
  // is sharp on a high-density screen, while the zoom it reports (and 100 %) stays in view units.
  float device_pixel_ratio = 1.0f;
  static ViewSettings FromConfig();
};

class CViewRender : public IPreRenderOwner {
 public:
  // Lays the picture out for a view of view_width x view_height. *no_fit_bitmap_yet (when given)
  // tells whether the host should show its loading indicator. factory makes the pre-render of each
  // layout; without one the current picture's pre-render is made (over this view's loader).
  CViewRender(IViewRenderHost* host, WICImageLoaderPtr loader, int view_width, int view_height,
              bool* no_fit_bitmap_yet, const ViewSettings& settings = ViewSettings::FromConfig(),
              PreRenderFactory factory = {});
  ~CViewRender() override;
  CViewRender(const CViewRender&) = delete;
  CViewRender& operator=(const CViewRender&) = delete;

  // A new view size: a new back buffer, the fit layout and a new pre-render. The same size again
  // only reports the ratio.
  void Setup(int view_width, int view_height);
  // anchor: the view point whose picture point stays where it is, as far as the edges allow.
  void ZoomTo(float ratio, int anchor_x, int anchor_y);
  // Coordinates, sizes and ratios below are in device pixels (see ViewSettings::device_pixel_ratio);
  // only the reported zoom is in view units.
  // steps: wheel notches (+ in, - out), 10 % each, within min(fit, 0.05) and max_zoom_ratio.
  void ZoomStep(int steps, int anchor_x, int anchor_y);
  // Between fit and the toggle ratio.
  void ToggleFit(int anchor_x, int anchor_y);
  // Between fit and 100 % (one picture pixel per view unit), about the view's centre.
  void ToggleActualSize();
  // Moves the picture by (dx, dy); positive dy shows more of its upper part.
  void Pan(int dx, int dy);
  // Copies the back buffer to painter, whose coordinates are view units. While the window is being
  // resized the buffer is stale: the fit frame is stretched over the layout for (width, height),
  // in device pixels, instead.
  void Paint(QPainter& painter, int width, int height, bool resizing);

  // IPreRenderOwner
  SIZE GetImageSize() const override { return image_size_; }
  float GetZoomRatio() const override { return ratio_; }
  float GetFitRatio() const override { return fit_ratio_; }
  SIZE GetZoomedSize() const override { return viewport_.ZoomedSize(); }
  void Refresh() override;
  HWND GetViewWindow() const override { return host_ ? host_->GetViewWindow() : 0; }
  SIZE GetViewSize() const override;
  float GetFitCap() const override { return scale_; }

  float GetToggleRatio() const { return toggle_ratio_; }
  float GetActualRatioX() const { return actual_x_; }
  float GetActualRatioY() const { return actual_y_; }
  float GetPixelRatio() const { return scale_; }
  const CViewport& GetViewport() const { return viewport_; }
  // Null before the first Setup.
  const view_render::CBufferedView* GetBuffer() const { return buffer_.get(); }
  CPreRender* GetPreRender() const { return pre_render_.get(); }

  // max(1, truncate(size x ratio)) each way, as float arithmetic gives it.
  static SIZE ZoomedSizeFor(SIZE image_size, float ratio);
  // min(view / image each way, cap); cap for an empty picture. The cap is 100 % in device pixels.
  static float FitRatioFor(SIZE image_size, int view_width, int view_height, float cap = 1.0f);

 private:
  void SetRatio(float ratio);
  void PaintDevice(QPainter& painter, int width, int height, bool resizing);
  // clip: only this part of the buffer is redrawn (all of it when empty).
  void RedrawBuffer(const QRegion& clip = QRegion());
  void Report(float ratio);

  IViewRenderHost* host_;
  WICImageLoaderPtr loader_;
  ViewSettings settings_;
  float scale_ = 1.0f;  // device pixels per view unit
  PreRenderFactory factory_;
  SIZE image_size_{};
  float ratio_ = 1.0f;
  float actual_x_ = 1.0f;
  float actual_y_ = 1.0f;
  std::unique_ptr<view_render::CBufferedView> buffer_;
  CViewport viewport_;
  float fit_ratio_ = 1.0f;
  float toggle_ratio_ = 2.0f;
  PreRenderPtr pre_render_;
};
