/*
 * Provides resize grips for a frameless window. Each grip sits on one edge or corner and shows the
 * matching cursor. On a left press it asks the platform window to start a system resize, then runs
 * the caller's callback.
 */
#include "main_window/window_frame.h"

#include <QMouseEvent>
#include <QWindow>

namespace {

Qt::CursorShape CursorFor(Qt::Edges edges) {
  const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
  const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
  // Top-left and bottom-right share the falling diagonal cursor; the other two corners share the
  // rising one.
  if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
  if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
  if (left || right) return Qt::SizeHorCursor;
  return Qt::SizeVerCursor;
}

}  // namespace

CResizeGrip::CResizeGrip(Qt::Edges edges, QWidget* window, std::function<void()> on_start)
    : QWidget(window), edges_(edges), on_start_(std::move(on_start)) {
  setCursor(CursorFor(edges));
  // Invisible: only the cursor and the press matter.
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
}

void CResizeGrip::Place(int width, int height) {
  constexpr int t = kThickness;
  // Corners take a larger square, so they are easy to hit.
  constexpr int c = 2 * kThickness;
  const bool left = edges_ & Qt::LeftEdge, right = edges_ & Qt::RightEdge;
  const bool top = edges_ & Qt::TopEdge, bottom = edges_ & Qt::BottomEdge;
  if ((left || right) && (top || bottom)) {
    setGeometry(left ? 0 : width - c, top ? 0 : height - c, c, c);
  } else if (left || right) {
    // Side grips start and end c pixels in, leaving the corners to the corner grips. On an 800 by
    // 600 window the right grip is 4 by 584 at (796, 8).
    setGeometry(left ? 0 : width - t, c, t, height - 2 * c);
  } else {
    setGeometry(c, top ? 0 : height - t, width - 2 * c, t);
  }
  // Kept above the content widgets so presses on the border reach the grip.
  raise();
}

void CResizeGrip::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  QWindow* handle = window()->windowHandle();
  // on_start runs only when the platform accepted the resize; the press is accepted either way.
  if (handle && handle->startSystemResize(edges_) && on_start_) on_start_();
  e->accept();
}
