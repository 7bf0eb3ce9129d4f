#pragma once
// Decodes every frame of an animated picture on a pool thread, each one composed over the canvas
// colour, with its display time, and hands the list to the animation pre-render's hidden window.
#include "basic_lib/win_types.h"
#include "imaging/wic.h"
#include "view_render/async_task.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class FCObjImage;

// wParam: the CAsyncLoadAnimation, lParam: 0. Sent on the user-interface thread.
constexpr UINT WM_ANIMATION_LOADED = WM_APP + 0x1FB;

struct AnimationFrame {
  std::shared_ptr<FCObjImage> image;
  int delay_ms = 0;
};
// The front entry is the frame on screen.
using AnimationFrameList = std::deque<AnimationFrame>;

class CAsyncLoadAnimation : public CAsyncTask {
 public:
  // How the file is opened; the imaging factory when empty (tests wrap the decoder).
  using DecoderOpener = std::function<HRESULT(const QString& path, imaging::BitmapDecoderPtr* decoder)>;

  // transform: the picture's EXIF turn (WICBitmapTransformOptions), so that the frames match the
  // upright size the view lays out.
  CAsyncLoadAnimation(HWND target, QString path, COLORREF canvas_color, UINT transform = 0,
                      DecoderOpener opener = {});

  void Run() override;
  void OnComplete() override;

  // Empty unless every frame was decoded: fewer than two frames, missing delays, a failed frame,
  // too much memory or a vanished target all leave nothing to play.
  const AnimationFrameList& GetFrames() const { return frames_; }
  HWND GetTarget() const { return target_; }

  // A stored display time in ms to the time played: 0 means the 100 ms browsers also use.
  static int PlayDelay(UINT stored_ms) { return stored_ms == 0 ? 100 : int(std::min<UINT>(stored_ms, 0x7FFFFFFF)); }
  // All frames are held decoded; beyond this the picture stays on its first frame rather than
  // exhausting memory.
  static constexpr std::uint64_t kMaxTotalBytes = std::uint64_t(1) << 30;

 private:
  bool Load();
  bool ComposeFrame(const imaging::BitmapFrameDecodePtr& frame, FCObjImage& out) const;

  const HWND target_;
  const QString path_;
  const COLORREF canvas_color_;
  const UINT transform_;
  const DecoderOpener opener_;
  AnimationFrameList frames_;
};
