#pragma once
// The animation control of the markup toolkit: plays the frames of a strip picture (frames side by
// side, left to right, all of one width) in a loop, each frame scaled to the control with the
// toolkit image object at the screen's pixel ratio. In a layout it is the widget class
// "CAnimationControl" with the properties below.
#include "image/toolkit/image_impl.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

class CAnimationControl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString picture READ Picture WRITE SetPicture)
  Q_PROPERTY(int frames READ FrameCount WRITE SetFrameCount)
  Q_PROPERTY(int interval READ Interval WRITE SetInterval)
  Q_PROPERTY(bool autoPlay READ AutoPlay WRITE SetAutoPlay)

 public:
  explicit CAnimationControl(QWidget* parent = nullptr);

  // The strip picture: an archive entry or a file of the resource folder ("@2x" where finer).
  QString Picture() const { return picture_; }
  void SetPicture(const QString& file);
  // Frames in the strip (at least 1).
  int FrameCount() const { return frame_count_; }
  void SetFrameCount(int count);
  // Milliseconds per frame (at least 16).
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms);
  // Plays as soon as it is shown (default true).
  bool AutoPlay() const { return auto_play_; }
  void SetAutoPlay(bool on) { auto_play_ = on; }

  void Play();
  void Stop();
  bool IsPlaying() const { return timer_.isActive(); }
  int CurrentFrame() const { return current_; }
  void SetCurrentFrame(int index);
  // The frame as painted now (device pixels of the last paint); null before it is made.
  QImage FrameImage(int index) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Reload();
  // Loads the strip for a pixel ratio (once per ratio).
  void LoadStrip(qreal ratio);
  // Cuts and scales every frame for a size in device pixels (once per size).
  void MakeFrames(const QSize& device_size, qreal ratio);
  void Advance();

  QString picture_;
  int frame_count_ = 1;
  bool auto_play_ = true;
  int current_ = 0;
  QTimer timer_;
  CToolkitImage strip_;
  qreal strip_ratio_ = 1.0;
  qreal loaded_ratio_ = 0.0;
  QSize frames_size_;
  std::vector<QImage> frames_;
};
