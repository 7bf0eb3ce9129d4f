#include "view_render/view_render.h"

#include "app/app_config.h"
#include "basic_lib/startup_trace.h"
#include "app/log/my_log.h"
#include "browse/ui_event.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Beyond this a zoomed side no longer fits the integer arithmetic of the layout.
constexpr float kMaxZoomedSide = float(1 << 30);

QColor ToColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

}  // namespace

ViewSettings ViewSettings::FromConfig() {
  const CAppConfig& config = CAppConfig::Instance();
  ViewSettings settings;
  settings.max_zoom_ratio = config.max_zoom_ratio;
  settings.double_click_actual_size = config.double_click_action != 0;
  settings.long_image_mode = config.long_image_mode != 0;
  settings.canvas_back_color = config.canvas_back_color;
  return settings;
}

CViewRender::CViewRender(IViewRenderHost* host, WICImageLoaderPtr loader, int view_width, int view_height,
                         bool* no_fit_bitmap_yet, const ViewSettings& settings, PreRenderFactory factory)
    : host_(host), loader_(std::move(loader)), settings_(settings), factory_(std::move(factory)) {
  // A ratio below 1 would show less than one device pixel per view unit; nonsense falls back to 1.
  if (std::isfinite(settings_.device_pixel_ratio) && settings_.device_pixel_ratio >= 1.0f &&
      settings_.device_pixel_ratio <= 8.0f)
    scale_ = settings_.device_pixel_ratio;
  if (loader_) {
    const SIZE size = loader_->GetSize();
    if (size.cx > 0 && size.cy > 0) image_size_ = size;
  }
  if (!factory_) {
    factory_ = [loader = loader_, canvas = settings_.canvas_back_color](IPreRenderOwner& owner) -> PreRenderPtr {
      PreRenderContext context = PreRenderContext::FromCurrentImage();
      if (context.loader != loader) {
        // Not the holder's picture: thumbnails of the holder's file would show another one (the
        // cache is then only started, never asked).
        context.path.clear();
        context.rotated = false;
        context.loader = loader;
      }
      context.options.canvas_back_color = canvas;
      return MakePreRender(owner, context);
    };
  }
  Setup(view_width, view_height);
  if (no_fit_bitmap_yet) *no_fit_bitmap_yet = !pre_render_ || pre_render_->GetFitBitmap(false).isNull();
  if (settings_.long_image_mode && loader_ && loader_->IsLongImage()) ZoomTo(scale_, 0, 0);
}

CViewRender::~CViewRender() = default;

SIZE CViewRender::ZoomedSizeFor(SIZE image_size, float ratio) {
  auto side = [ratio](LONG length) {
    const float zoomed = float(length) * ratio;
    if (!(zoomed >= 1.0f)) return LONG(1);  // NaN included
    return LONG(std::min(zoomed, kMaxZoomedSide));
  };
  return {side(image_size.cx), side(image_size.cy)};
}

float CViewRender::FitRatioFor(SIZE image_size, int view_width, int view_height, float cap) {
  if (image_size.cx <= 0 || image_size.cy <= 0) return cap;
  // A view collapsed to nothing still gets a positive ratio, so that zooming keeps working when it
  // grows again.
  const float fx = float(std::max(view_width, 1)) / float(image_size.cx);
  const float fy = float(std::max(view_height, 1)) / float(image_size.cy);
  return std::min({fx, fy, cap});
}

void CViewRender::SetRatio(float ratio) {
  ratio_ = ratio;
  const SIZE zoomed = ZoomedSizeFor(image_size_, ratio);
  actual_x_ = image_size_.cx > 0 ? float(zoomed.cx) / float(image_size_.cx) : 1.0f;
  actual_y_ = image_size_.cy > 0 ? float(zoomed.cy) / float(image_size_.cy) : 1.0f;
}

void CViewRender::Setup(int view_width, int view_height) {
  view_width = std::max(view_width, 0);
  view_height = std::max(view_height, 0);
  if (buffer_ && buffer_->Width() == view_width && buffer_->Height() == view_height) {
    Report(ratio_);
    return;
  }
  if (host_) host_->CancelBackgroundWork();
  buffer_ = std::make_unique<view_render::CBufferedView>(view_width, view_height);
  VLOG() << "actualsize.cx:" << int(image_size_.cx) << " actualsize.cy" << int(image_size_.cy);

  const float fit = FitRatioFor(image_size_, view_width, view_height, scale_);
  SetRatio(fit);
  const SIZE zoomed = ZoomedSizeFor(image_size_, fit);
  toggle_ratio_ = settings_.double_click_actual_size ? scale_ : 2.0f * fit;
  VLOG() << "init_ratio:" << double(fit);
  VLOG() << "view_size.cx:" << view_width << " view_size.cy:" << view_height;
  VLOG() << "zoomed_size.cx:" << int(zoomed.cx) << " zoomed_size.cy:" << int(zoomed.cy);

  viewport_ = CViewport({view_width, view_height}, zoomed);
  fit_ratio_ = fit;
  pre_render_.reset();
  pre_render_ = factory_(*this);
  RedrawBuffer();
  Report(ratio_);
}

void CViewRender::ZoomTo(float ratio, int anchor_x, int anchor_y) {
  if (!std::isfinite(ratio) || ratio <= 0.0f) return;
  const POINT origin = viewport_.ImageOrigin();
  const float ix = float(anchor_x - origin.x) / actual_x_;
  const float iy = float(anchor_y - origin.y) / actual_y_;

  SetRatio(ratio);
  const SIZE zoomed = ZoomedSizeFor(image_size_, ratio);
  if (zoomed == viewport_.ZoomedSize()) return;  // less than a pixel: nothing to redraw or tell
  viewport_.SetZoomedSize(zoomed);
  viewport_.SetScroll(actual_x_ * ix, actual_y_ * iy, anchor_x, anchor_y);
  RedrawBuffer();
  Report(ratio_);
  CUIEventObserver::Broadcast(CUIEventViewZoomChanged(ratio_ / scale_, fit_ratio_ / scale_));
}

void CViewRender::ZoomStep(int steps, int anchor_x, int anchor_y) {
  float ratio = ratio_ * (1.0f + 0.1f * float(steps));
  const float lower = std::min(fit_ratio_, 0.05f * scale_);
  const float upper = std::max(float(settings_.max_zoom_ratio) * scale_, lower);
  if (ratio >= upper)
    ratio = upper;
  else
    ratio = std::max(ratio, lower);
  ZoomTo(ratio, anchor_x, anchor_y);
}

void CViewRender::ToggleFit(int anchor_x, int anchor_y) {
  ZoomTo(ratio_ == fit_ratio_ ? toggle_ratio_ : fit_ratio_, anchor_x, anchor_y);
}

void CViewRender::ToggleActualSize() {
  const int cx = buffer_ ? buffer_->Width() / 2 : 0;
  const int cy = buffer_ ? buffer_->Height() / 2 : 0;
  ZoomTo(ratio_ == fit_ratio_ ? scale_ : fit_ratio_, cx, cy);
}

void CViewRender::Pan(int dx, int dy) {
  if (!buffer_) return;
  const POINT moved = viewport_.Pan(dx, dy);
  if (moved.x == 0 && moved.y == 0) return;
  const QRegion exposed = buffer_->Scroll(moved.x, moved.y);
  if (!exposed.isEmpty()) RedrawBuffer(exposed);
}

void CViewRender::Paint(QPainter& painter, int width, int height, bool resizing) {
  startup_trace::Mark("view paints");
  // The painter works in view units; the buffer holds device pixels, copied one to one.
  painter.save();
  if (scale_ != 1.0f) painter.scale(1.0 / double(scale_), 1.0 / double(scale_));
  PaintDevice(painter, width, height, resizing);
  painter.restore();
  startup_trace::Mark("view painted");
}

void CViewRender::PaintDevice(QPainter& painter, int width, int height, bool resizing) {
  if (!resizing) {
    if (buffer_ && !buffer_->IsEmpty()) painter.drawImage(0, 0, buffer_->Image());
    return;
  }
  // The buffer belongs to the old size: stretch the fit frame over the layout of the new one.
  const float fit = FitRatioFor(image_size_, width, height, scale_);
  const CViewport layout({std::max(width, 0), std::max(height, 0)}, ZoomedSizeFor(image_size_, fit));
  const QImage fit_bitmap = pre_render_ ? pre_render_->GetFitBitmap(false) : QImage();
  if (!fit_bitmap.isNull()) {
    const POINT origin = layout.ImageOrigin();
    const SIZE zoomed = layout.ZoomedSize();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(origin.x, origin.y, zoomed.cx, zoomed.cy), fit_bitmap);
    painter.restore();
  }
  Report(fit);
}

SIZE CViewRender::GetViewSize() const {
  if (!buffer_) return {0, 0};
  return {buffer_->Width(), buffer_->Height()};
}

void CViewRender::Refresh() {
  RedrawBuffer();
  if (host_) host_->InvalidateView();
}

void CViewRender::RedrawBuffer(const QRegion& clip) {
  if (!buffer_ || buffer_->IsEmpty()) return;
  QPainter painter(&buffer_->Image());
  if (!clip.isEmpty()) painter.setClipRegion(clip);
  painter.fillRect(QRect(0, 0, buffer_->Width(), buffer_->Height()), ToColor(settings_.canvas_back_color));
  if (!pre_render_) return;
  const POINT origin = viewport_.ImageOrigin();
  const SIZE zoomed = viewport_.ZoomedSize();
  pre_render_->Draw(painter, QRect(origin.x, origin.y, zoomed.cx, zoomed.cy));
}

void CViewRender::Report(float ratio) {
  if (host_) host_->ReportZoomRatio(ratio / scale_);
}
