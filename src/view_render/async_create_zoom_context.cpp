#include "view_render/async_create_zoom_context.h"

#include "basic_lib/message_window.h"
#include "image/enhancement.h"
#include "imaging/bitmap_source.h"
#include "imaging/memory_budget.h"
#include "imaging/pixel_buffer.h"
#include "imaging/scaler.h"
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
    // The frames' own budget: they stay charged to it for as long as the view keeps them.
    const imaging::CBudgetScope budget(std::make_shared<imaging::CMemoryBudget>());
    const float k2 = 2.0f * fit_ratio_;
    const float k4 = 4.0f * fit_ratio_;
    const bool want2 = k2 < 1.0f;
    const bool want4 = want2 && k4 < 1.0f;
    auto bytes = [](SIZE size) { return std::uint64_t(size.cx) * std::uint64_t(size.cy) * 4; };
    const std::uint64_t reduced = (want2 ? bytes(CZoomKeyFrame::SizeFor(source_size_, k2)) : 0) +
                                  (want4 ? bytes(CZoomKeyFrame::SizeFor(source_size_, k4)) : 0);
    // The full frame needs the decoded picture and one working copy of it (turned, colour-managed
    // or premultiplied) beside the smaller frames. Past the budget it is not built, and the
    // smaller frames are decoded reduced: drawing falls back to them, softer but shown.
    if (2 * bytes(source_size_) + reduced <= budget.Budget()->Limit() && BuildFromFull(k2, k4, want2, want4)) return;
    if (!ShouldGoOn()) return;
    BuildReduced(k2, k4, want2, want4);
  } catch (...) {
    // Out of memory on a huge picture: the frames made so far stay, drawing falls back past the rest.
  }
}

bool CAsyncCreateZoomContext::BuildFromFull(float k2, float k4, bool want2, bool want4) {
  imaging::BitmapSourcePtr source = loader_->GetUprightBitmap(!ignore_embedded_icc_);
  if (source && enhance_mode_ != 0) CEnhancement(enhance_mode_, &effect_active_).ApplyEnhancementToBitmap(source);
  if (!ShouldGoOn()) return true;
  if (!source) return false;

  // The upright picture once, premultiplied: the full frame, and what the reduced frames are
  // scaled from (scaling premultiplied keeps transparent edges from bleeding colour).
  QImage full;
  if (FAILED(imaging::RenderSource(source.get(), &full)) || full.isNull()) return false;
  source.reset();
  if (full.format() != QImage::Format_ARGB32_Premultiplied && full.format() != QImage::Format_RGB32 &&
      FAILED(imaging::ConvertTracked(&full, QImage::Format_ARGB32_Premultiplied)))
    return false;
  if (!ShouldGoOn()) return true;
  full = view_render::MarkOpaque(std::move(full));

  auto build = [&full, this](float k) {
    const SIZE size = CZoomKeyFrame::SizeFor(source_size_, k);
    QImage scaled = full;
    if (FAILED(imaging::ScaleImage(&scaled, UINT(size.cx), UINT(size.cy), imaging::WICBitmapInterpolationModeFant)))
      scaled = QImage();
    return std::make_shared<CZoomKeyFrame>(k, std::move(scaled));
  };
  if (want2) {
    frames_[k2x] = build(k2);
    Deliver();
    if (!ShouldGoOn()) return true;
  }
  if (want4 && frames_[k2x]) {
    frames_[k4x] = build(k4);
    Deliver();
    if (!ShouldGoOn()) return true;
  }
  frames_[kFull] = std::make_shared<CZoomKeyFrame>(1.0f, std::move(full));
  return true;
}

void CAsyncCreateZoomContext::BuildReduced(float k2, float k4, bool want2, bool want4) {
  const struct {
    Slot slot;
    float k;
    bool wanted;
  } plan[] = {{k2x, k2, want2}, {k4x, k4, want4}};
  for (const auto& step : plan) {
    if (!step.wanted) continue;
    const SIZE size = CZoomKeyFrame::SizeFor(source_size_, step.k);
    imaging::BitmapSourcePtr bitmap = loader_->GetReducedBitmap(UINT(size.cx), UINT(size.cy), !ignore_embedded_icc_);
    if (bitmap && enhance_mode_ != 0) CEnhancement(enhance_mode_, &effect_active_).ApplyEnhancementToBitmap(bitmap);
    QImage image;
    if (!bitmap || FAILED(imaging::RenderSource(bitmap.get(), &image)) || image.isNull() ||
        FAILED(imaging::ConvertTracked(&image, QImage::Format_ARGB32_Premultiplied)))
      return;
    frames_[step.slot] = std::make_shared<CZoomKeyFrame>(step.k, view_render::MarkOpaque(std::move(image)));
    Deliver();
    if (!ShouldGoOn()) return;
  }
}

void CAsyncCreateZoomContext::OnComplete() {
  if (IsWindow(target_)) SendMessageW(target_, WM_ZOOM_CONTEXT_READY, reinterpret_cast<WPARAM>(this), 0);
}
