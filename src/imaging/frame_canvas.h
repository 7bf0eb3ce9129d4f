#pragma once
// The canvas an animation is composed on, shared by the decoders that compose frames on demand
// (GIF, animated PNG): cleared, saved and restored areas for the disposal operations, every buffer
// from AllocateImage so that the picture's budget counts it.
#include "imaging/frame_decode.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <memory>
#include <utility>

namespace imaging {

class CFrameCanvas {
 public:
  // A transparent canvas of size (made on first use), nothing saved.
  HRESULT Reset(const QSize& size);
  QImage& Image() { return canvas_; }
  // Keeps what lies under area, for a frame disposed to "previous".
  HRESULT SaveArea(const QRect& area);
  // Disposal to the background: the area becomes transparent.
  void ClearArea(const QRect& area);
  // Disposal to "previous": what SaveArea kept goes back, once.
  void RestoreArea(const QRect& area);
  // A copy of the canvas as it stands, for the caller to keep.
  HRESULT CopyOut(QImage* out) const;

 private:
  QImage canvas_;
  QImage saved_;
};

// A frame of a decoder whose composer makes frame index on demand.
template <typename Composer>
class CComposedFrame : public CFrameDecode {
 public:
  CComposedFrame(FrameInfo info, std::shared_ptr<Composer> composer, std::size_t index)
      : CFrameDecode(std::move(info)), composer_(std::move(composer)), index_(index) {}
  HRESULT Render(QImage* out) override { return composer_->Compose(index_, out); }

 private:
  std::shared_ptr<Composer> composer_;
  std::size_t index_;
};

}  // namespace imaging
