#pragma once
// Tells a window when the pointer first moves over it and when it leaves.
class FCTrackMouseHover {
 public:
  virtual ~FCTrackMouseHover() = default;
  virtual void OnMouseHover() {}
  virtual void OnMouseLeave() {}

  bool IsTracking() const { return tracking_ != 0; }

 protected:
  // Feed every mouse move and every leave of the window through these. Each returns true when it
  // called the matching notification, so the caller can repaint.
  bool TrackMouseMove() {
    if (tracking_) return false;
    tracking_ = 1;
    OnMouseHover();
    return true;
  }
  bool TrackMouseLeave() {
    if (!tracking_) return false;
    tracking_ = 0;
    OnMouseLeave();
    return true;
  }

 private:
  int tracking_ = 0;
};
