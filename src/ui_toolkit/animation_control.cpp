/*
 * Setting a picture or frame count only throws away cached data. The images themselves are built
 * during painting. paintEvent calls MakeFrames, which loads the strip once per pixel ratio through
 * LoadStrip. It then cuts the strip into frame_count_ equal slices and scales them once per device
 * size. The timer's Advance steps current_ in a loop. Showing the control starts the timer when
 * auto_play_ is set, and hiding it always stops the timer.
 */
#include "ui_toolkit/animation_control.h"

#include "ui_toolkit/skin_image.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

CAnimationControl::CAnimationControl(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, &CAnimationControl::Advance);
}

void CAnimationControl::SetPicture(const QString& file) {
  // The same file returns early, so the strip and the frames already cut stay cached.
  if (file == picture_) return;
  picture_ = file;
  Reload();
}

void CAnimationControl::SetFrameCount(int count) {
  frame_count_ = std::max(1, count);
  // Keeps the current frame in range when the count shrinks. For example, with current_ 7 and a
  // new count of 4, current_ becomes 3.
  current_ = std::min(current_, frame_count_ - 1);
  frames_.clear();
  frames_size_ = QSize();
  update();
}

void CAnimationControl::SetInterval(int ms) { timer_.setInterval(std::max(16, ms)); }

void CAnimationControl::Play() {
  // A strip of one frame never starts the timer, so Advance cannot run for it.
  if (frame_count_ > 1) timer_.start();
}

void CAnimationControl::Stop() { timer_.stop(); }

void CAnimationControl::SetCurrentFrame(int index) {
  current_ = std::clamp(index, 0, frame_count_ - 1);
  update();
}

QImage CAnimationControl::FrameImage(int index) const {
  return index >= 0 && std::size_t(index) < frames_.size() ? frames_[std::size_t(index)] : QImage();
}

QSize CAnimationControl::sizeHint() const {
  // sizeHint is const but has to load the strip to measure it. For example, a strip 864 px wide
  // and 72 px high loaded at ratio 2 with 12 frames gives 864/12/2 by 72/2, which is 36 x 36.
  const_cast<CAnimationControl*>(this)->LoadStrip(devicePixelRatioF());
  if (!strip_.IsValid()) return QSize(32, 32);
  return QSize(int(strip_.GetWidth() / frame_count_ / strip_ratio_), int(strip_.GetHeight() / strip_ratio_));
}

void CAnimationControl::Reload() {
  strip_.Clear();
  // Zeroing the loaded ratio makes the next LoadStrip reload at any ratio.
  loaded_ratio_ = 0.0;
  frames_.clear();
  frames_size_ = QSize();
  update();
}

void CAnimationControl::LoadStrip(qreal ratio) {
  if (ratio == loaded_ratio_) return;
  loaded_ratio_ = ratio;
  const ui_toolkit::SkinPicture picture = ui_toolkit::LoadSkinPicture(picture_, ratio);
  strip_.Clear();
  strip_ratio_ = picture.ratio;
  if (picture.image) strip_.CopyFrom(*picture.image);
  // Clearing the size forces MakeFrames to cut again from the new strip, even at an unchanged
  // size.
  frames_size_ = QSize();
}

void CAnimationControl::MakeFrames(const QSize& device_size, qreal ratio) {
  LoadStrip(ratio);
  if (device_size == frames_size_) return;
  frames_size_ = device_size;
  // Every slot exists as a null image before any early return, so FrameImage for a failed or
  // unmade frame yields null and nothing is painted.
  frames_.assign(std::size_t(frame_count_), QImage());
  const int frame_width = strip_.GetWidth() / frame_count_;
  // A frame_width of 0 or less covers a strip narrower than the frame count.
  if (!strip_.IsValid() || frame_width <= 0 || device_size.isEmpty()) return;
  for (int i = 0; i < frame_count_; ++i) {
    CToolkitImage frame;
    // A failed copy or crop leaves that one frame null and goes on with the rest.
    if (!frame.CopyFrom(strip_) || !frame.Crop(i * frame_width, 0, frame_width, strip_.GetHeight())) continue;
    if (frame.GetWidth() != device_size.width() || frame.GetHeight() != device_size.height()) {
      if (!frame.Resize(device_size.width(), device_size.height())) continue;
    }
    frames_[std::size_t(i)] = frame.CreateBitmap();
  }
}

void CAnimationControl::paintEvent(QPaintEvent*) {
  if (picture_.isEmpty()) return;
  const qreal ratio = devicePixelRatioF();
  MakeFrames(QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio))), ratio);
  QImage frame = FrameImage(current_);
  if (frame.isNull()) return;
  // Tagging the device-pixel image with the ratio makes drawImage place it at the widget's logical
  // size.
  frame.setDevicePixelRatio(ratio);
  QPainter p(this);
  p.drawImage(QPointF(0, 0), frame);
}

void CAnimationControl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (auto_play_) Play();
}

void CAnimationControl::hideEvent(QHideEvent* event) {
  Stop();
  QWidget::hideEvent(event);
}

void CAnimationControl::Advance() {
  // Wraps back to frame 0 after the last frame.
  current_ = (current_ + 1) % frame_count_;
  update();
}
