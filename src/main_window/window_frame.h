#pragma once
// The edges of the frameless main window: thin strips over its border that show the resize cursor
// and hand a press to the window manager's own resize (so the desktop's snapping and size hints
// apply, as with a framed window).
#include <QWidget>

#include <functional>

class CResizeGrip : public QWidget {
 public:
  static constexpr int kThickness = 4;

  // on_start runs when a press hands the resize to the window manager.
  CResizeGrip(Qt::Edges edges, QWidget* window, std::function<void()> on_start = {});
  Qt::Edges Edges() const { return edges_; }
  // Places the grip along its edge of a window of that size.
  void Place(int width, int height);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Qt::Edges edges_;
  std::function<void()> on_start_;
};
