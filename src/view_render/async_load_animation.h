#pragma once
// Decodes the frames of an animated picture on a pool thread, each one composed over the canvas
// colour, with its display time, and hands them to the animation pre-render's hidden window.
//
// An animation whose frames fit the memory bound is decoded whole, once, and looped from memory.
// A larger one is streamed: the task decodes the first batch of frames and hands over the stream,
// and the pre-render asks for each following batch (a task made with Continue) while it plays,
// so that only a few batches are ever held.
#include "basic_lib/win_types.h"
#include "imaging/wic.h"
#include "view_render/async_task.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class FCObjImage;

// wParam: the CAsyncLoadAnimation, lParam: 0. Sent on the user-interface thread.
constexpr UINT WM_ANIMATION_LOADED = WM_APP + 0x1FB;

struct AnimationFrame {
  std::shared_ptr<FCObjImage> image;
  int delay_ms = 0;
};
// The front entry is the frame on screen.
using AnimationFrameList = std::deque<AnimationFrame>;

// What the tasks of a streamed animation share. Read-only once made; the decoder composes frames
// asked for in order from the one before, and only one task of a stream runs at a time.
struct AnimationStream {
  imaging::BitmapDecoderPtr decoder;
  std::vector<int> delays;  // the played time of every frame
  std::size_t batch = 1;    // frames decoded per task
  COLORREF canvas_color = 0;
  UINT transform = 0;
};

class CAsyncLoadAnimation : public CAsyncTask {
 public:
  // How the file is opened; the imaging factory when empty (tests wrap the decoder).
  using DecoderOpener = std::function<HRESULT(const QString& path, imaging::BitmapDecoderPtr* decoder)>;

  // All frames are held decoded up to this many bytes; beyond it the animation is streamed.
  static constexpr std::uint64_t kMaxTotalBytes = std::uint64_t(1) << 30;
  // A streamed animation is decoded in batches of this share of the bound.
  static constexpr std::uint64_t kStreamShare = 16;

  // transform: the picture's EXIF turn (WICBitmapTransformOptions), so that the frames match the
  // upright size the view lays out. max_bytes: the memory bound above (tests lower it).
  CAsyncLoadAnimation(HWND target, QString path, COLORREF canvas_color, UINT transform = 0,
                      DecoderOpener opener = {}, std::uint64_t max_bytes = kMaxTotalBytes);
  // The next batch of a streamed animation, from frame first on (wrapping to the start).
  static std::shared_ptr<CAsyncLoadAnimation> Continue(HWND target, std::shared_ptr<const AnimationStream> stream,
                                                       std::size_t first);

  void Run() override;
  void OnComplete() override;

  // Empty unless every frame asked for was decoded: fewer than two frames, missing delays, a
  // failed frame, frames too large even to stream, a cancelled task or a vanished target all
  // leave nothing to play. A streamed animation's task gives one batch.
  const AnimationFrameList& GetFrames() const { return frames_; }
  HWND GetTarget() const { return target_; }
  // Set when the animation is streamed (by the first task, and kept by those that continue it).
  const std::shared_ptr<const AnimationStream>& GetStream() const { return stream_; }
  bool IsContinuation() const { return continuation_; }
  // The frame after the last one given, for the next batch of a stream.
  std::size_t GetNextIndex() const { return next_; }

  // A stored display time in ms to the time played: 0 means the 100 ms browsers also use.
  static int PlayDelay(UINT stored_ms) { return stored_ms == 0 ? 100 : int(std::min<UINT>(stored_ms, 0x7FFFFFFF)); }

 private:
  CAsyncLoadAnimation(HWND target, std::shared_ptr<const AnimationStream> stream, std::size_t first);

  bool Load();
  bool LoadBatch(const AnimationStream& stream);
  bool ShouldStop() const;
  static bool ComposeFrame(const imaging::BitmapFrameDecodePtr& frame, COLORREF canvas_color, UINT transform,
                           FCObjImage& out);

  const HWND target_;
  const QString path_;
  const COLORREF canvas_color_;
  const UINT transform_;
  const DecoderOpener opener_;
  const std::uint64_t max_bytes_;
  const bool continuation_;
  std::shared_ptr<const AnimationStream> stream_;
  std::size_t next_;
  AnimationFrameList frames_;
};
