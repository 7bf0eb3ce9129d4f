#include "view_render/pre_render_simple.h"

#include "imaging/bitmap_source.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

CPreRenderSimple::CPreRenderSimple(IPreRenderOwner& owner, WICImageLoaderPtr loader,
                                   const CWICImageLoader::RenderOptions& options)
    : owner_(owner), loader_(std::move(loader)), options_(options), fit_ratio_(owner.GetZoomRatio()) {
  const SIZE fit = owner.GetZoomedSize();
  if (loader_ && fit.cx > 0 && fit.cy > 0) {
    QImage bitmap;
    if (loader_->RenderToDeviceBitmap(UINT(fit.cx), UINT(fit.cy), bitmap, options_)) {
      fit_ = bitmap.format() == QImage::Format_ARGB32_Premultiplied
                 ? bitmap
                 : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
  }
}

QImage CPreRenderSimple::GetFitBitmap(bool) const { return fit_; }

void CPreRenderSimple::Draw(QPainter& painter, const QRect& dest) {
  if (dest.isEmpty()) return;
  if (owner_.GetZoomRatio() > fit_ratio_) {
    if (const QImage* source = SourceFor(dest)) {
      DrawStretched(painter, *source, dest, true);
      return;
    }
  }
  // At or below the fit ratio (or without the full picture): the fit frame, unsmoothed.
  if (!fit_.isNull()) DrawStretched(painter, fit_, dest, false);
}

const QImage* CPreRenderSimple::SourceFor(const QRect& dest) {
  if (levels_.empty()) {
    if (upright_failed_ || !loader_) return nullptr;
    QImage upright;
    const imaging::BitmapSourcePtr source = loader_->GetUprightBitmap(!options_.ignore_embedded_icc);
    if (!source || FAILED(imaging::RenderSource(source.get(), &upright)) || upright.isNull()) {
      upright_failed_ = true;
      return nullptr;
    }
    levels_.push_back(upright.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  // Bilinear sampling below half scale skips pixels; a smoothly halved copy keeps them counted.
  size_t level = 0;
  while (true) {
    const QImage& image = levels_[level];
    const bool far_below_half =
        double(dest.width()) < 0.5 * image.width() && double(dest.height()) < 0.5 * image.height();
    if (!far_below_half || image.width() < 2 || image.height() < 2) break;
    if (level + 1 == levels_.size()) {
      levels_.push_back(image.scaled(std::max(1, image.width() / 2), std::max(1, image.height() / 2),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    ++level;
  }
  return &levels_[level];
}

void CPreRenderSimple::DrawStretched(QPainter& painter, const QImage& image, const QRect& dest, bool smooth) {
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
