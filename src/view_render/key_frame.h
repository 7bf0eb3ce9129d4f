#pragma once
// The pictures a key-frame pre-render paints from: the fit frame (the picture at the size it is
// first shown) and the zoom key frames (the picture pre-scaled to 2 x fit, 4 x fit and full size).
// All are premultiplied ARGB32 QImages, so pool threads may build them.
#include "basic_lib/win_types.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

class QPainter;

namespace view_render {

// Draws the part of image that falls into the painter's clip when image is stretched over dest.
// Strips drawn one by one match one draw of the whole, because every draw uses the same mapping.
void DrawStretched(QPainter& painter, const QImage& image, const QRect& dest, bool smooth);

// A premultiplied picture without a transparent pixel relabelled as opaque RGB32 (same bytes):
// drawing it then copies instead of blending, which keeps a zoomed repaint cheap.
QImage MarkOpaque(QImage image);

}  // namespace view_render

// Posted (0, 0) to the view window the first time a fit bitmap is set.
constexpr UINT WM_FIT_VIEW_SHOWN = WM_APP + 0x1F6;

class CFitViewFrame {
 public:
  CFitViewFrame(float fit_ratio, SIZE fit_size, HWND view_window);
  virtual ~CFitViewFrame() = default;

  // Smooth, as a zoom frame: true when it painted (false without a bitmap).
  virtual bool Draw(QPainter& painter, const QRect& dest);
  // At or below the fit ratio: stretched without smoothing, as the fit view always looked.
  void DrawUnsmoothed(QPainter& painter, const QRect& dest) const;

  // Ignores a null bitmap. The first bitmap set posts WM_FIT_VIEW_SHOWN to the view window.
  void SetFitBitmap(QImage bitmap);
  void SetFinal() { final_ = true; }

  const QImage& Bitmap() const { return bitmap_; }
  bool IsFinal() const { return final_ && !bitmap_.isNull(); }
  float FitRatio() const { return fit_ratio_; }
  SIZE FitSize() const { return fit_size_; }
  // Drops the reduced copies made for drawing (after device loss, or when the bitmap changes).
  void ReleaseDrawCache() { levels_.clear(); }

 private:
  float fit_ratio_;
  QImage bitmap_;
  bool final_ = false;
  SIZE fit_size_;
  HWND view_window_;
  std::vector<QImage> levels_;
};

class CZoomKeyFrame {
 public:
  // bitmap (premultiplied ARGB32 or opaque RGB32) may be null (a step failed): Draw then returns
  // false and the next candidate paints.
  CZoomKeyFrame(float ratio, QImage bitmap);
  virtual ~CZoomKeyFrame() = default;

  // Smooth; below half scale from a smoothly halved copy, made once and kept. True when it painted.
  virtual bool Draw(QPainter& painter, const QRect& dest);

  float Ratio() const { return ratio_; }
  const QImage& Bitmap() const { return bitmap_; }

  // The frame size at ratio k: max(1, truncate(side x k)) each way, as the view computes it.
  static SIZE SizeFor(SIZE source, float k);
  // The picture (or the nearest halved copy of it that is still at least half of dest's size)
  // drawn smooth. levels holds the halved copies, made on demand.
  static bool DrawReduced(QPainter& painter, const QImage& bitmap, std::vector<QImage>& levels,
                          const QRect& dest);

 private:
  float ratio_;
  QImage bitmap_;
  std::vector<QImage> levels_;
};

using ZoomKeyFramePtr = std::shared_ptr<CZoomKeyFrame>;
