#include "view_render/pre_render_key_frame.h"

#include "basic_lib/message_window.h"
#include "basic_lib/startup_trace.h"
#include "view_render/async_task_queue.h"
#include "view_render/system_cache.h"

#include <QPainter>

#include <algorithm>

CPreRenderKeyFrame::CPreRenderKeyFrame(IPreRenderOwner& owner, const PreRenderContext& context)
    : owner_(owner),
      context_(context),
      fit_(owner.GetZoomRatio(), owner.GetZoomedSize(), owner.GetViewWindow()),
      view_window_(owner.GetViewWindow()) {
  const SIZE view = owner.GetViewSize();
  layout_.view_width = int(view.cx);
  layout_.view_height = int(view.cy);
  layout_.fit_cap = owner.GetFitCap();
  layout_.options = context_.options;
  if (UseNeighbours()) opened_ = CThumbnailMemo::StampOf(context_.path);
  Create();
  const SIZE fit = fit_.FitSize();
  BuildFitView(UINT(std::max<LONG>(fit.cx, 0)), UINT(std::max<LONG>(fit.cy, 0)));
}

CPreRenderKeyFrame::~CPreRenderKeyFrame() {
  // Tasks still running find the window gone and deliver nothing.
  DestroyMessageWindow();
  // Stepping back to this picture shows it at once.
  if (UseNeighbours() && fit_.IsFinal())
    context_.neighbours->Keep(context_.path, opened_, layout_, context_.loader->GetTransform(), fit_.Bitmap());
}

bool CPreRenderKeyFrame::UseNeighbours() const {
  return context_.neighbours && context_.loader && !context_.rotated && !context_.path.isEmpty() &&
         !layout_.IsEmpty();
}

bool CPreRenderKeyFrame::TakeNeighbourFrame() {
  if (!UseNeighbours()) return false;
  const SIZE fit = fit_.FitSize();
  QImage frame = context_.neighbours->Take(context_.path, layout_, fit, context_.loader->GetTransform());
  if (frame.isNull()) return false;
  fit_.SetFitBitmap(std::move(frame));
  fit_.SetFinal();
  return true;
}

bool CPreRenderKeyFrame::IsSmall() const {
  const SIZE size = owner_.GetImageSize();
  return (long long)size.cx * (long long)size.cy <= kSyncPixelLimit;
}

void CPreRenderKeyFrame::BuildFitView(UINT width, UINT height) {
  if (!context_.loader || width == 0 || height == 0) return;
  startup_trace::Mark("fit frame asked for");
  // Decoded while the previous picture was shown.
  if (TakeNeighbourFrame()) {
    StartSystemCache();
    return;
  }
  // Without a queue nothing runs in the background: a large picture is then made here too.
  if (IsSmall() || !context_.queue) {
    QImage bitmap;
    if (context_.loader->RenderToDeviceBitmap(width, height, bitmap, context_.options)) {
      fit_.SetFitBitmap(std::move(bitmap));
      fit_.SetFinal();
      startup_trace::Mark("final fit frame made at once");
      StartSystemCache();
    }
    return;
  }
  if (context_.system_cache && !context_.path.isEmpty()) {
    // Memory only: a thumbnail on disk is read by the fit task, whose result arrives as a message.
    QImage thumbnail;
    const bool good = context_.system_cache->Lookup(int(width), int(height), &thumbnail);
    fit_.SetFitBitmap(std::move(thumbnail));  // a low-quality one stays as a placeholder
    if (good && !fit_.Bitmap().isNull()) {
      fit_.SetFinal();
      StartSystemCache();
      return;
    }
  }
  // Its decode is already running: a second one would only share the cores with it.
  if (UseNeighbours() && context_.neighbours->NotifyWhenDone(context_.path, layout_, m_hwnd)) {
    fit_wait_ = FitWait::kNeighbour;
    return;
  }
  QueuePlaceholder(width, height);
  if (context_.system_cache && !context_.path.isEmpty() && context_.system_cache->NotifyWhenDone(m_hwnd)) {
    fit_wait_ = FitWait::kSystemCache;
    return;
  }
  QueueFitView(false);
}

void CPreRenderKeyFrame::QueuePlaceholder(UINT width, UINT height) {
  if (!context_.queue || !m_hwnd || !fit_.Bitmap().isNull() || !CAsyncCreatePlaceholder::Applies(context_)) return;
  context_.queue->AddTask(new CAsyncCreatePlaceholder(context_, m_hwnd, width, height));
}

void CPreRenderKeyFrame::OnPlaceholderReady(CAsyncCreatePlaceholder& task) {
  QImage placeholder = task.TakeResult();
  // Whatever is in place already (the final frame, a cached thumbnail) stays.
  if (placeholder.isNull() || !fit_.Bitmap().isNull()) return;
  fit_.SetFitBitmap(std::move(placeholder));
  startup_trace::Mark("placeholder fit frame arrived");
}

void CPreRenderKeyFrame::QueueFitView(bool skip_extract) {
  if (!context_.queue || !m_hwnd) return;
  const SIZE fit = fit_.FitSize();
  fit_wait_ = skip_extract ? FitWait::kTaskSkipExtract : FitWait::kTask;
  context_.queue->AddTask(new CAsyncCreateFitView(context_, m_hwnd, UINT(fit.cx), UINT(fit.cy), skip_extract));
}

void CPreRenderKeyFrame::StartSystemCache() {
  if (context_.system_cache) context_.system_cache->Start();
  if (!neighbours_told_ && fit_.IsFinal() && UseNeighbours()) {
    neighbours_told_ = true;
    context_.neighbours->OnCurrentReady(context_.path, layout_);
  }
}

QImage CPreRenderKeyFrame::GetFitBitmap(bool final_only) const {
  if (final_only && !fit_.IsFinal()) return QImage();
  return fit_.Bitmap();
}

void CPreRenderKeyFrame::Draw(QPainter& painter, const QRect& dest) {
  painted_ = Painted::kNothing;
  if (dest.isEmpty()) return;
  const float ratio = owner_.GetZoomRatio();
  if (!(ratio > fit_.FitRatio())) {
    if (!fit_.Bitmap().isNull()) {
      fit_.DrawUnsmoothed(painter, dest);
      painted_ = Painted::kFitUnsmoothed;
    }
    return;
  }
  if (!zoom_requested_) {
    zoom_requested_ = true;
    RequestZoomContext();
  }
  // The smallest frame at least as large as the view needs, the larger ones behind it in case it
  // is missing, the fit frame last.
  using Slot = CAsyncCreateZoomContext::Slot;
  Slot order[3];
  int count = 0;
  const ZoomKeyFramePtr& f2 = frames_[Slot::k2x];
  const ZoomKeyFramePtr& f4 = frames_[Slot::k4x];
  if (f4) {
    if (ratio > f4->Ratio()) {
      order[count++] = Slot::kFull;
      order[count++] = Slot::k4x;
    } else if (f2 && ratio > f2->Ratio()) {
      order[count++] = Slot::k4x;
    } else {
      order[count++] = Slot::k2x;
    }
  } else if (f2) {
    if (ratio > f2->Ratio()) order[count++] = Slot::kFull;
    order[count++] = Slot::k2x;
  } else {
    order[count++] = Slot::kFull;
  }
  static constexpr Painted kPainted[3] = {Painted::k2x, Painted::k4x, Painted::kFull};
  for (int i = 0; i < count; ++i) {
    const ZoomKeyFramePtr& frame = frames_[order[i]];
    if (frame && frame->Draw(painter, dest)) {
      painted_ = kPainted[order[i]];
      return;
    }
  }
  if (fit_.Draw(painter, dest)) painted_ = Painted::kFit;
}

void CPreRenderKeyFrame::RequestZoomContext() {
  if (!context_.loader || !m_hwnd) return;
  auto task = std::make_shared<CAsyncCreateZoomContext>(context_, m_hwnd, fit_.FitRatio());
  if (!IsSmall() && context_.queue) {
    context_.queue->AddTask(std::move(task));
    return;
  }
  task->Run();
  TakeZoomFrames(*task);
}

void CPreRenderKeyFrame::TakeZoomFrames(const CAsyncCreateZoomContext& task) { frames_ = task.Frames(); }

void CPreRenderKeyFrame::ResetZoomContext() {
  // Messages and partial results addressed to the old window are dropped, and its tasks stop early.
  Create();
  zoom_requested_ = false;
  fit_.ReleaseDrawCache();
  for (ZoomKeyFramePtr& frame : frames_) frame.reset();
  // A fit frame on its way would have been lost with the old window: ask again.
  const FitWait waiting = fit_wait_;
  fit_wait_ = FitWait::kNone;
  if (waiting == FitWait::kNeighbour) {
    if (context_.neighbours->NotifyWhenDone(context_.path, layout_, m_hwnd))
      fit_wait_ = FitWait::kNeighbour;
    else if (TakeNeighbourFrame())
      StartSystemCache();
    else
      QueueFitView(false);
  } else if (waiting == FitWait::kSystemCache) {
    if (context_.system_cache && context_.system_cache->NotifyWhenDone(m_hwnd))
      fit_wait_ = FitWait::kSystemCache;
    else
      QueueFitView(true);
  } else if (waiting != FitWait::kNone) {
    QueueFitView(waiting == FitWait::kTaskSkipExtract);
  }
}

void CPreRenderKeyFrame::OnFitViewReady(CAsyncCreateFitView& task) {
  fit_wait_ = FitWait::kNone;
  QImage result = task.TakeResult();
  const bool made = !result.isNull();
  fit_.SetFitBitmap(std::move(result));
  if (task.NeedsRefinement())
    QueueFitView(true);
  else if (made)
    fit_.SetFinal();  // a failed decode leaves the frame as it was rather than calling it final
  if (made) startup_trace::Mark(task.NeedsRefinement() ? "thumbnail fit frame arrived" : "final fit frame arrived");
}

void CPreRenderKeyFrame::OnSystemCacheReady() {
  fit_wait_ = FitWait::kNone;
  const SIZE fit = fit_.FitSize();
  QImage thumbnail;
  const bool good = context_.system_cache && context_.system_cache->Lookup(int(fit.cx), int(fit.cy), &thumbnail);
  const bool placeholder = !thumbnail.isNull();
  fit_.SetFitBitmap(std::move(thumbnail));
  if (good && placeholder)
    fit_.SetFinal();
  else
    QueueFitView(placeholder);  // with nothing in memory, the pool reads what the extraction stored
  StartSystemCache();
}

void CPreRenderKeyFrame::OnNeighbourReady() {
  if (fit_wait_ != FitWait::kNeighbour) return;
  fit_wait_ = FitWait::kNone;
  // A failed or stale decode leaves the frame to the usual way.
  if (!TakeNeighbourFrame()) {
    if (context_.system_cache && context_.system_cache->NotifyWhenDone(m_hwnd))
      fit_wait_ = FitWait::kSystemCache;
    else
      QueueFitView(false);
  }
  StartSystemCache();
}

LRESULT CPreRenderKeyFrame::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ZOOM_CONTEXT_READY:
      if (wparam) TakeZoomFrames(*reinterpret_cast<const CAsyncCreateZoomContext*>(wparam));
      break;
    case WM_SYSTEM_CACHE_READY:
      OnSystemCacheReady();
      break;
    case WM_FIT_PLACEHOLDER_READY:
      if (wparam) OnPlaceholderReady(*reinterpret_cast<CAsyncCreatePlaceholder*>(wparam));
      break;
    case WM_NEIGHBOUR_FRAME_READY:
      OnNeighbourReady();
      break;
    case WM_FIT_VIEW_READY:
      if (wparam) OnFitViewReady(*reinterpret_cast<CAsyncCreateFitView*>(wparam));
      StartSystemCache();
      break;
    default:
      return FCMessageWindow::WindowProc(message, wparam, lparam);
  }
  owner_.Refresh();
  return 1;
}
