#pragma once
// What a view paints from: the picture's pre-rendered content. The view asks for the fit frame (the
// picture at the size it is first shown) and has the pre-render draw the picture at the current
// zoom into a rectangle of the back buffer. A pre-render whose content arrives later asks its owner
// to repaint.
#include "basic_lib/win_types.h"

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>

class QPainter;

// The view state a pre-render reads, and the repaint it may ask for.
class IPreRenderOwner {
 public:
  virtual ~IPreRenderOwner() = default;
  // The upright picture size.
  virtual SIZE GetImageSize() const = 0;
  virtual float GetZoomRatio() const = 0;
  virtual float GetFitRatio() const = 0;
  // The picture's size at the current ratio (at the fit ratio right after a layout).
  virtual SIZE GetZoomedSize() const = 0;
  // Redraws the back buffer from the pre-render and repaints the view (new content arrived).
  virtual void Refresh() = 0;
};

class CPreRender {
 public:
  virtual ~CPreRender() = default;

  // The fit-size bitmap (premultiplied ARGB32), or a null image. final_only: only once the final
  // frame is in place, not while a placeholder is held.
  virtual QImage GetFitBitmap(bool final_only) const = 0;

  // Paints the picture at the owner's current ratio so that it fills dest (view pixels; dest may
  // reach far beyond the painter's device). Only the painter's clip region needs to be right.
  virtual void Draw(QPainter& painter, const QRect& dest) = 0;
};

using PreRenderPtr = std::unique_ptr<CPreRender>;
// Makes the pre-render of a layout; called at every Setup, after the owner holds the fit layout.
using PreRenderFactory = std::function<PreRenderPtr(IPreRenderOwner& owner)>;
