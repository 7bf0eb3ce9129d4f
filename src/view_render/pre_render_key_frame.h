#pragma once
// The pre-render of a still picture. It holds the fit frame, made at once for small pictures and
// otherwise from the thumbnail cache or in the background, and, from the first zoom beyond the
// fit ratio on, the zoom key frames (2 x fit, 4 x fit, full size) that zoomed views are painted
// from, so that a repaint never scales the full picture down. Background results arrive as
// messages to its hidden window; after each the owner repaints.
#include "basic_lib/win_types.h"
#include "view_render/async_create_fit_view.h"
#include "view_render/async_create_placeholder.h"
#include "view_render/async_create_zoom_context.h"
#include "view_render/fc_message_window.h"
#include "view_render/key_frame.h"
#include "view_render/neighbour_cache.h"
#include "view_render/pre_render.h"

#include <array>

class CPreRenderKeyFrame : public CPreRender, public FCMessageWindow {
 public:
  // Pictures of at most this many pixels get their frames on the user-interface thread.
  static constexpr long long kSyncPixelLimit = 1640960;

  // Which frame the last Draw painted from.
  enum class Painted { kNothing, kFitUnsmoothed, kFit, k2x, k4x, kFull };

  CPreRenderKeyFrame(IPreRenderOwner& owner, const PreRenderContext& context);
  ~CPreRenderKeyFrame() override;

  QImage GetFitBitmap(bool final_only) const override;
  void Draw(QPainter& painter, const QRect& dest) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Drops the zoom frames and every message of a running zoom task (a new window); the next draw
  // beyond the fit ratio asks for them again. A fit frame still on its way is asked for again.
  void ResetZoomContext();

  bool IsZoomContextRequested() const { return zoom_requested_; }
  const ZoomKeyFramePtr& Frame(CAsyncCreateZoomContext::Slot slot) const { return frames_[slot]; }
  const CFitViewFrame& FitFrame() const { return fit_; }
  Painted LastPainted() const { return painted_; }

 private:
  bool IsSmall() const;
  void BuildFitView(UINT width, UINT height);
  void QueueFitView(bool skip_extract);
  void QueuePlaceholder(UINT width, UINT height);
  void OnPlaceholderReady(CAsyncCreatePlaceholder& task);
  void RequestZoomContext();
  void TakeZoomFrames(const CAsyncCreateZoomContext& task);
  void OnFitViewReady(CAsyncCreateFitView& task);
  void OnSystemCacheReady();
  void OnNeighbourReady();
  // After each fit frame: warms the thumbnail cache, and once the frame is final lets the
  // neighbours be decoded.
  void StartSystemCache();
  // The decoded neighbours are asked only for the holder's unturned picture in a known layout.
  bool UseNeighbours() const;
  // The frame the neighbour cache kept for this picture, made final; false when there is none.
  bool TakeNeighbourFrame();

  IPreRenderOwner& owner_;
  PreRenderContext context_;
  bool zoom_requested_ = false;
  CFitViewFrame fit_;
  HWND view_window_;
  std::array<ZoomKeyFramePtr, 3> frames_;
  // A fit-view task or a thumbnail extraction will report to the window; kept so that a new
  // window (after a reset) can ask again instead of losing the fit frame.
  enum class FitWait { kNone, kTask, kTaskSkipExtract, kSystemCache, kNeighbour } fit_wait_ = FitWait::kNone;
  CNeighbourCache::Layout layout_;
  // The file as it was when this layout was made: a frame left to the neighbours holds for that.
  CThumbnailMemo::FileStamp opened_;
  bool neighbours_told_ = false;
  Painted painted_ = Painted::kNothing;
};
