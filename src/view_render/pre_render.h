#pragma once
// What a view paints from: the picture's pre-rendered content. The view asks for the fit frame (the
// picture at the size it is first shown) and has the pre-render draw the picture at the current
// zoom into a rectangle of the back buffer. A pre-render whose content arrives later asks its owner
// to repaint.
#include "basic_lib/win_types.h"
#include "image/wic_image_loader.h"
#include "imaging/wic.h"

#include <QImage>
#include <QRect>
#include <QString>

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
  // The image view's window (WM_FIT_VIEW_SHOWN goes there); 0 when the host has none.
  virtual HWND GetViewWindow() const { return 0; }
  // The view's size and the fit ratio's cap it was laid out with (device pixels); (0, 0) when
  // unknown, and then no neighbour's frame is used.
  virtual SIZE GetViewSize() const { return {0, 0}; }
  virtual float GetFitCap() const { return 1.0f; }
};

class CAsyncTaskQueue;
class CNeighbourCache;
class CSystemCache;

// What a pre-render needs of the current picture, copied on the user-interface thread when the
// view is laid out, so that its tasks never read settings or the holder from a pool thread.
struct PreRenderContext {
  WICImageLoaderPtr loader;
  QString path;
  // Where the pre-render's background tasks go (the current-image holder's queue); null: none run
  // and only synchronous work is done.
  CAsyncTaskQueue* queue = nullptr;
  // Null: no thumbnail cache is used.
  CSystemCache* system_cache = nullptr;
  // Null: no frame is taken from (or left to) the decoded neighbours.
  CNeighbourCache* neighbours = nullptr;
  // The holder's preview flag: the picture was turned and cached thumbnails may show it unturned.
  bool rotated = false;
  CWICImageLoader::RenderOptions options;
  // Zoom frames on a hardware path when one exists ("hardware_zoom"; read and kept).
  bool hardware_zoom = false;

  // From CCurrentImage::Instance(), CSystemCache::Instance(), CNeighbourCache::Instance() and the
  // configuration.
  static PreRenderContext FromCurrentImage();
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
// The pre-render for the picture: the animation player for an animated picture, else the
// key-frame pre-render.
PreRenderPtr MakePreRender(IPreRenderOwner& owner, const PreRenderContext& context);
// Makes the pre-render of a layout; called at every Setup, after the owner holds the fit layout.
using PreRenderFactory = std::function<PreRenderPtr(IPreRenderOwner& owner)>;
