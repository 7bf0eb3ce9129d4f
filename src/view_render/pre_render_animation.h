#pragma once
// The pre-render of an animated picture: the first frame at once (with its alpha), then every
// frame decoded in the background over the canvas colour and played in a loop on a window timer.
// An animation too large to hold is streamed: frames shown are dropped and the next batch is
// asked for while the current one plays; when it is late, the frame on screen stays.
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
  // max_bytes: how much of the frames is held before the animation is streamed.
  CPreRenderAnimation(IPreRenderOwner& owner, const PreRenderContext& context,
                      CAsyncLoadAnimation::DecoderOpener opener = {},
                      std::uint64_t max_bytes = CAsyncLoadAnimation::kMaxTotalBytes);
  ~CPreRenderAnimation() override;

  // The frame on screen, whatever the flag; null when it could not be decoded.
  QImage GetFitBitmap(bool final_only) const override;
  void Draw(QPainter& painter, const QRect& dest) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The next frame: rotates the list (drops the front of a stream), repaints, and re-arms the
  // timer when the new frame's time differs from the period running.
  void Advance();

  const AnimationFrameList& GetFrames() const { return frames_; }
  bool IsStreaming() const { return stream_ != nullptr; }
  // The period the timer was last armed with; 0 while no timer runs.
  UINT GetTimerPeriod() const { return timer_period_; }

  // The first arming: 30 ms or less gives 10 ms.
  static UINT FirstPeriod(int delay_ms) { return delay_ms <= 30 ? 10u : UINT(delay_ms); }

 private:
  void OnAnimationLoaded(const CAsyncLoadAnimation& task);
  void ArmTimer(UINT period);
  // Queues the next batch of a stream unless one is on its way.
  void RequestMore();

  IPreRenderOwner& owner_;
  CAsyncTaskQueue* const queue_;
  AnimationFrameList frames_;
  UINT timer_period_ = 0;
  std::shared_ptr<const AnimationStream> stream_;
  std::size_t next_index_ = 0;
  bool stream_failed_ = false;
  // The batch asked for; expires when the queue drops it unrun.
  std::weak_ptr<CAsyncTask> requested_;
};
