#include "imaging/frame_canvas.h"

#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <cstring>

namespace imaging {

HRESULT CFrameCanvas::Reset(const QSize& size) {
  if (canvas_.isNull() || canvas_.size() != size) {
    canvas_ = QImage();
    HRESULT hr = AllocateImage(UINT(size.width()), UINT(size.height()), QImage::Format_ARGB32, &canvas_);
    if (FAILED(hr)) return hr;
  }
  canvas_.fill(Qt::transparent);
  saved_ = QImage();
  return S_OK;
}

HRESULT CFrameCanvas::SaveArea(const QRect& area) {
  saved_ = QImage();
  const QRect inside = area & canvas_.rect();
  if (inside.isEmpty()) return S_OK;
  HRESULT hr = AllocateImage(UINT(inside.width()), UINT(inside.height()), canvas_.format(), &saved_);
  if (FAILED(hr)) return hr;
  for (int y = 0; y < inside.height(); ++y) {
    std::memcpy(saved_.scanLine(y), canvas_.constScanLine(inside.top() + y) + std::size_t(inside.left()) * 4,
                std::size_t(inside.width()) * 4);
  }
  return S_OK;
}

void CFrameCanvas::ClearArea(const QRect& area) {
  const QRect inside = area & canvas_.rect();
  for (int y = inside.top(); y <= inside.bottom() && !inside.isEmpty(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(canvas_.scanLine(y));
    std::fill(row + inside.left(), row + inside.left() + inside.width(), QRgb(0));
  }
}

void CFrameCanvas::RestoreArea(const QRect& area) {
  const QRect inside = area & canvas_.rect();
  if (saved_.isNull() || saved_.size() != inside.size()) return;
  for (int y = 0; y < inside.height(); ++y) {
    std::memcpy(canvas_.scanLine(inside.top() + y) + std::size_t(inside.left()) * 4, saved_.constScanLine(y),
                std::size_t(inside.width()) * 4);
  }
  saved_ = QImage();
}

HRESULT CFrameCanvas::CopyOut(QImage* out) const {
  QImage copy;
  HRESULT hr = AllocateImage(UINT(canvas_.width()), UINT(canvas_.height()), canvas_.format(), &copy);
  if (FAILED(hr)) return hr;
  std::memcpy(copy.bits(), canvas_.constBits(), std::size_t(canvas_.sizeInBytes()));
  *out = std::move(copy);
  return S_OK;
}

}  // namespace imaging
