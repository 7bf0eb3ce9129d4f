#include "view_render/pre_render_animation.h"

#include "image/obj_image.h"
#include "view_render/async_task_queue.h"
#include "view_render/system_cache.h"

#include <QPainter>

CPreRenderAnimation::CPreRenderAnimation(IPreRenderOwner& owner, const PreRenderContext& context,
                                         CAsyncLoadAnimation::DecoderOpener opener, std::uint64_t max_bytes)
    : owner_(owner), queue_(context.queue) {
  Create();
  // The first frame keeps its alpha: it is on screen before anything is composed.
  auto first = std::make_shared<FCObjImage>();
  if (context.loader) {
    try {
      first->CreateFromSource(context.loader->GetUprightBitmap(false), imaging::PixelFormat::PBGRA32);
    } catch (...) {
      first->Destroy();
    }
  }
  frames_.push_back({std::move(first), 0});

  if (context.queue && m_hwnd) {
    const UINT transform = context.loader ? context.loader->GetTransform() : 0;
    context.queue->AddTask(std::make_shared<CAsyncLoadAnimation>(m_hwnd, context.path,
                                                                 context.options.canvas_back_color, transform,
                                                                 std::move(opener), max_bytes));
  }
  if (context.system_cache) context.system_cache->Start();
}

CPreRenderAnimation::~CPreRenderAnimation() {
  // The window (and with it the timer) goes first, so that no tick or late result finds the
  // frames half destroyed; the running task sees the window gone and stops.
  DestroyMessageWindow();
}

QImage CPreRenderAnimation::GetFitBitmap(bool) const {
  if (frames_.empty() || !frames_.front().image || !frames_.front().image->IsValid()) return QImage();
  // A copy: the frame's memory goes away when the list is replaced.
  return frames_.front().image->ToQImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).copy();
}

void CPreRenderAnimation::Draw(QPainter& painter, const QRect& dest) {
  if (frames_.empty() || !frames_.front().image || dest.isEmpty()) return;
  frames_.front().image->Draw(painter, dest.left(), dest.top(), dest.left() + dest.width(),
                              dest.top() + dest.height());
}

LRESULT CPreRenderAnimation::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kTimerId) {
    Advance();
    return 0;
  }
  if (message == WM_ANIMATION_LOADED) {
    if (const auto* task = reinterpret_cast<const CAsyncLoadAnimation*>(wparam)) OnAnimationLoaded(*task);
    return 1;
  }
  return FCMessageWindow::WindowProc(message, wparam, lparam);
}

void CPreRenderAnimation::OnAnimationLoaded(const CAsyncLoadAnimation& task) {
  if (task.IsContinuation()) {
    if (!stream_ || task.GetStream() != stream_) return;
    requested_.reset();
    if (task.GetFrames().empty()) {
      // The rest cannot be decoded (the file changed or went away): stay on what is shown.
      stream_failed_ = true;
      return;
    }
    frames_.insert(frames_.end(), task.GetFrames().begin(), task.GetFrames().end());
    next_index_ = task.GetNextIndex();
    return;
  }
  if (task.GetFrames().empty()) return;
  frames_ = task.GetFrames();
  stream_ = task.GetStream();
  next_index_ = task.GetNextIndex();
  ArmTimer(FirstPeriod(frames_.front().delay_ms));
  owner_.Refresh();
  RequestMore();
}

void CPreRenderAnimation::RequestMore() {
  if (!stream_ || stream_failed_ || !queue_ || !m_hwnd || !requested_.expired()) return;
  auto task = CAsyncLoadAnimation::Continue(m_hwnd, stream_, next_index_);
  requested_ = task;
  queue_->AddTask(std::move(task));
}

void CPreRenderAnimation::Advance() {
  if (frames_.empty()) return;
  if (stream_) {
    // The next frame is still being decoded: the one on screen stays until a tick finds it.
    if (frames_.size() < 2) {
      RequestMore();
      return;
    }
    frames_.pop_front();
    if (frames_.size() <= stream_->batch) RequestMore();
  } else {
    frames_.push_back(frames_.front());
    frames_.pop_front();
  }
  owner_.Refresh();
  // Compared with the period running rather than the previous frame's time: after a first arming
  // shortened to 10 ms, frames of equal short times would otherwise play at 10 ms for ever.
  const UINT wanted = UINT(frames_.front().delay_ms);
  if (timer_period_ != 0 && wanted != timer_period_) ArmTimer(wanted);
}

void CPreRenderAnimation::ArmTimer(UINT period) {
  if (m_hwnd && SetTimer(m_hwnd, kTimerId, period, nullptr) != 0) timer_period_ = period;
}
