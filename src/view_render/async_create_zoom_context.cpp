#include "view_render/async_create_zoom_context.h"

#include "basic_lib/message_window.h"
#include "image/enhancement.h"
#include "imaging/bitmap_source.h"
#include "view_render/pre_render.h"

CAsyncCreateZoomContext::CAsyncCreateZoomContext(const PreRenderContext& context, HWND target, float fit_ratio)
    : loader_(context.loader),
      target_(target),
      fit_ratio_(fit_ratio),
      source_size_(context.loader ? context.loader->GetSize() : SIZE{}),
      ignore_embedded_icc_(context.options.ignore_embedded_icc),
      enhance_mode_(context.options.enhance_mode) {}

void CAsyncCreateZoomContext::Cancel() {
  CAsyncTask::Cancel();
  effect_active_.store(0, std::memory_order_relaxed);
}

bool CAsyncCreateZoomContext::ShouldGoOn() const { return IsActive() && IsWindow(target_); }

void CAsyncCreateZoomContext::Deliver() {
  // Without a queue (run on the user-interface thread) the caller takes the frames at the end.
  if (GetNotifyWindow()) SendOnQueueThread(target_, WM_ZOOM_CONTEXT_READY, reinterpret_cast<WPARAM>(this), 0);
}

void CAsyncCreateZoomContext::Run() {
  try {
    if (!loader_ || source_size_.cx <= 0 || source_size_.cy <= 0) return;
    imaging::BitmapSourcePtr source = loader_->GetUprightBitmap(!ignore_embedded_icc_);
    if (source && enhance_mode_ != 0) CEnhancement(enhance_mode_, &effect_active_).ApplyEnhancementToBitmap(source);
    if (!source || !ShouldGoOn()) return;

    // The upright picture once, premultiplied: the full frame, and what the reduced frames are
    // scaled from (scaling premultiplied keeps transparent edges from bleeding colour).
    QImage full;
    if (FAILED(imaging::RenderSource(source.get(), &full)) || full.isNull()) return;
    source.reset();
    if (full.format() != QImage::Format_ARGB32_Premultiplied && full.format() != QImage::Format_RGB32)
      full = full.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (full.isNull() || !ShouldGoOn()) return;
    full = view_render::MarkOpaque(std::move(full));

    auto build = [&full, this](float k) {
      const SIZE size = CZoomKeyFrame::SizeFor(source_size_, k);
      QImage scaled = full.scaled(int(size.cx), int(size.cy), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      return std::make_shared<CZoomKeyFrame>(k, std::move(scaled));
    };
    const float k2 = 2.0f * fit_ratio_;
    if (k2 < 1.0f) {
      frames_[k2x] = build(k2);
      Deliver();
      if (!ShouldGoOn()) return;
    }
    const float k4 = 4.0f * fit_ratio_;
    if (frames_[k2x] && k4 < 1.0f) {
      frames_[k4x] = build(k4);
      Deliver();
      if (!ShouldGoOn()) return;
    }
    frames_[kFull] = std::make_shared<CZoomKeyFrame>(1.0f, std::move(full));
  } catch (...) {
    // Out of memory on a huge picture: the frames made so far stay, drawing falls back past the rest.
  }
}

void CAsyncCreateZoomContext::OnComplete() {
  if (IsWindow(target_)) SendMessageW(target_, WM_ZOOM_CONTEXT_READY, reinterpret_cast<WPARAM>(this), 0);
}
