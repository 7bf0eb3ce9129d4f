#pragma once
// Skin pictures drawn through the toolkit image object: a picture (or a part of it) stretched
// into a rectangle by its nine-grid, where the corners keep their size, the edges stretch along
// their side and the middle both ways. Drawn at the painter's pixel ratio from the "@2x" variant
// where there is one, so edges stay sharp on fine screens.
//
// A widget of a layout gets a skin background from its dynamic properties:
//   skin         the picture (an archive entry or a file of the resource folder)
//   skinSource   "x,y,w,h", the part of the picture in its 1x pixels (default: all of it)
//   skinCorners  "left,top,right,bottom" in 1x pixels (one number for all four; default 0)
#include "image/toolkit/image_impl.h"

#include <QMargins>
#include <QRect>
#include <QString>

#include <memory>

class QPainter;
class QWidget;

namespace ui_toolkit {

// A skin picture loaded once per resource folder and pixel-ratio variant.
struct SkinPicture {
  std::shared_ptr<const CToolkitImage> image;
  qreal ratio = 1.0;  // pixels of the picture per logical pixel: 2 for an "@2x" file
};
// Null image when the picture is missing or cannot be read.
SkinPicture LoadSkinPicture(const QString& file, qreal device_pixel_ratio);
// Forgets the loaded pictures (they are reloaded when next asked for).
void ClearSkinPictures();

// Draws source (in the picture's own pixels; empty = all of it) of image into dest by the
// nine-grid corners (in the picture's own pixels), at the painter's pixel ratio; picture_ratio is
// the picture's pixels per logical pixel. Corners wider than dest shrink in proportion. false when
// nothing could be drawn.
bool DrawNineGrid(QPainter& painter, const QRectF& dest, const CToolkitImage& image, const QRect& source,
                  const QMargins& corners, qreal picture_ratio = 1.0);

// The same for a skin picture by name; source and corners in 1x pixels.
bool DrawSkinImage(QPainter& painter, const QRectF& dest, const QString& file, const QRect& source = QRect(),
                   const QMargins& corners = QMargins());

// Paints the skin background that widget's properties describe (see above); false when it has none.
bool DrawWidgetSkin(QWidget* widget, QPainter& painter);

}  // namespace ui_toolkit
