#pragma once
// The pre-render of an animated picture: the first frame at once (with its alpha), then every
// frame decoded in the background over the canvas colour and played in a loop on a window timer.
// There are no zoom frames: every zoom level stretches the frame on screen.
//
// User-interface thread only.
#include "view_render/async_load_animation.h"
#include "view_render/fc_message_window.h"
#include "view_render/pre_render.h"

class CPreRenderAnimation : public CPreRender, public FCMessageWindow {
 public:
  static constexpr UINT_PTR kTimerId = 100;

  // opener: how the background task opens the file (the imaging factory when empty).
  CPreRenderAnimation(IPreRenderOwner& owner, const PreRenderContext& context,
                      CAsyncLoadAnimation::DecoderOpener opener = {});
  ~CPreRenderAnimation() override;

  // The frame on screen, whatever the flag; null when it could not be decoded.
  QImage GetFitBitmap(bool final_only) const override;
  void Draw(QPainter& painter, const QRect& dest) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The next frame: rotates the list, repaints, and re-arms the timer when the new frame's time
  // differs from the period running.
  void Advance();

  const AnimationFrameList& GetFrames() const { return frames_; }
  // The period the timer was last armed with; 0 while no timer runs.
  UINT GetTimerPeriod() const { return timer_period_; }

  // The first arming: 30 ms or less gives 10 ms.
  static UINT FirstPeriod(int delay_ms) { return delay_ms <= 30 ? 10u : UINT(delay_ms); }

 private:
  void OnAnimationLoaded(const CAsyncLoadAnimation& task);
  void ArmTimer(UINT period);

  IPreRenderOwner& owner_;
  AnimationFrameList frames_;
  UINT timer_period_ = 0;
};
