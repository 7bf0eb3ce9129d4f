#include "view_render/key_frame.h"

#include "basic_lib/message_window.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace view_render {

void DrawStretched(QPainter& painter, const QImage& image, const QRect& dest, bool smooth) {
  if (image.isNull() || dest.isEmpty() || !painter.device()) return;
  QRectF visible(dest);
  visible &= QRectF(0, 0, painter.device()->width(), painter.device()->height());
  if (painter.hasClipping()) visible &= painter.clipBoundingRect();
  if (visible.isEmpty()) return;

  // The picture pixels behind the visible part, with a margin so that the filter at the edge of a
  // strip reads the same neighbours as it does in a whole draw.
  const double kx = double(image.width()) / dest.width();
  const double ky = double(image.height()) / dest.height();
  const double margin = 2;
  const double left = std::max(0.0, std::floor((visible.left() - dest.left()) * kx - margin));
  const double top = std::max(0.0, std::floor((visible.top() - dest.top()) * ky - margin));
  const double right = std::min(double(image.width()), std::ceil((visible.right() - dest.left()) * kx + margin));
  const double bottom = std::min(double(image.height()), std::ceil((visible.bottom() - dest.top()) * ky + margin));
  if (right <= left || bottom <= top) return;
  const QRectF source(left, top, right - left, bottom - top);

  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter.translate(dest.left(), dest.top());
  painter.scale(1.0 / kx, 1.0 / ky);
  painter.drawImage(source, image, source);
  painter.restore();
}

QImage MarkOpaque(QImage image) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied) return image;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) != 255) return image;
    }
  }
  image.reinterpretAsFormat(QImage::Format_RGB32);
  return image;
}

}  // namespace view_render

// ---- fit frame ----

CFitViewFrame::CFitViewFrame(float fit_ratio, SIZE fit_size, HWND view_window)
    : fit_ratio_(fit_ratio), fit_size_(fit_size), view_window_(view_window) {}

bool CFitViewFrame::Draw(QPainter& painter, const QRect& dest) {
  return CZoomKeyFrame::DrawReduced(painter, bitmap_, levels_, dest);
}

void CFitViewFrame::DrawUnsmoothed(QPainter& painter, const QRect& dest) const {
  view_render::DrawStretched(painter, bitmap_, dest, false);
}

void CFitViewFrame::SetFitBitmap(QImage bitmap) {
  if (bitmap.isNull()) return;
  const bool first = bitmap_.isNull();
  bitmap_ = bitmap.format() == QImage::Format_ARGB32_Premultiplied
                ? std::move(bitmap)
                : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  levels_.clear();
  if (first && view_window_) PostMessageW(view_window_, WM_FIT_VIEW_SHOWN, 0, 0);
}

// ---- zoom key frame ----

CZoomKeyFrame::CZoomKeyFrame(float ratio, QImage bitmap) : ratio_(ratio) {
  if (!bitmap.isNull() && bitmap.format() != QImage::Format_ARGB32_Premultiplied &&
      bitmap.format() != QImage::Format_RGB32)
    bitmap = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  bitmap_ = std::move(bitmap);
}

SIZE CZoomKeyFrame::SizeFor(SIZE source, float k) {
  auto side = [k](LONG length) {
    const float scaled = float(length) * k;
    if (!(scaled >= 1.0f)) return LONG(1);
    return LONG(std::min(scaled, float(length)));
  };
  return {side(source.cx), side(source.cy)};
}

bool CZoomKeyFrame::Draw(QPainter& painter, const QRect& dest) { return DrawReduced(painter, bitmap_, levels_, dest); }

bool CZoomKeyFrame::DrawReduced(QPainter& painter, const QImage& bitmap, std::vector<QImage>& levels,
                                const QRect& dest) {
  if (bitmap.isNull()) return false;
  if (dest.isEmpty()) return true;
  // Bilinear sampling below half scale skips pixels; a smoothly halved copy keeps them counted.
  // The copy depends on dest's size only, never on the clip, so strips match a whole draw.
  const QImage* image = &bitmap;
  size_t level = 0;
  while (double(dest.width()) < 0.5 * image->width() && double(dest.height()) < 0.5 * image->height() &&
         image->width() >= 2 && image->height() >= 2) {
    if (level == levels.size()) {
      QImage half = image->scaled(std::max(1, image->width() / 2), std::max(1, image->height() / 2),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      if (half.isNull()) break;  // out of memory: the larger picture still draws
      levels.push_back(std::move(half));
    }
    image = &levels[level];
    ++level;
  }
  view_render::DrawStretched(painter, *image, dest, true);
  return true;
}
