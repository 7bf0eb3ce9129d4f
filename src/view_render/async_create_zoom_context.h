#pragma once
// Builds the zoom key frames of a picture: 2 x fit and 4 x fit (when they are still reductions)
// and the full-size frame, handing each over to the pre-render's window as soon as it exists, so
// the view sharpens while the larger frames are still being made.
#include "basic_lib/win_types.h"
#include "image/wic_image_loader.h"
#include "view_render/async_task.h"
#include "view_render/key_frame.h"

#include <array>
#include <atomic>

struct PreRenderContext;

// Sent to the pre-render's window with the task (wParam): take over its frames (partial or final).
constexpr UINT WM_ZOOM_CONTEXT_READY = WM_APP + 0x1F5;

class CAsyncCreateZoomContext : public CAsyncTask {
 public:
  enum Slot { k2x = 0, k4x = 1, kFull = 2 };

  CAsyncCreateZoomContext(const PreRenderContext& context, HWND target, float fit_ratio);

  // On a pool thread, or on the user-interface thread for small pictures.
  void Run() override;
  void OnComplete() override;
  void Cancel() override;

  // The frames built so far (any may be empty). Read on the user-interface thread only while the
  // task waits in its hand-over or after it finished.
  const std::array<ZoomKeyFramePtr, 3>& Frames() const { return frames_; }

 private:
  // Stops between frames once the target window is gone or the task was cancelled.
  bool ShouldGoOn() const;
  void Deliver();
  // The frames scaled from the full picture, the full one kept. False when the full picture could
  // not be had (nothing built); true when done or stopped.
  bool BuildFromFull(float k2, float k4, bool want2, bool want4);
  // The 2 x and 4 x frames each decoded reduced; no full frame.
  void BuildReduced(float k2, float k4, bool want2, bool want4);

  WICImageLoaderPtr loader_;
  HWND target_;
  float fit_ratio_;
  SIZE source_size_;
  bool ignore_embedded_icc_;
  int enhance_mode_;
  // The enhancement's abort signal, cleared with the task's active flag.
  std::atomic<int> effect_active_{1};
  std::array<ZoomKeyFramePtr, 3> frames_;
};
