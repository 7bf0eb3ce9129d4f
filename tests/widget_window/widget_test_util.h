#pragma once
// Small fixtures shared by the widget window tests: a colour item that counts what happens to it,
// a window that records its paints and notifications, and a mouse that goes through the window
// system (so grabs, enter and double clicks behave as for a user).
#include "widget_window/widget_window.h"

#include "common/test_env.h"

#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QWindow>

#include <string>
#include <vector>

namespace widget_test {

inline const QColor kBackground(0x80, 0x80, 0x80);

inline RECT R(int l, int t, int r, int b) { return RECT{l, t, r, b}; }
inline QRect Q(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

class CColorItem : public CWidgetItem {
 public:
  CColorItem(int id, const RECT& rect, QColor color, const QString& text = QString()) : CWidgetItem(id), color_(color) {
    SetRect(rect);
    SetText(text);
  }
  void Draw(QPainter& painter) override {
    ++draws;
    painter.fillRect(QRect(0, 0, Width(), Height()), color_);
  }
  void OnMouseEnter() override { ++enters; }
  void OnMouseLeave() override { ++leaves; }

  int draws = 0;
  int enters = 0;
  int leaves = 0;

 private:
  QColor color_;
};

struct ButtonUp {
  int id;  // -1: no item
  bool completed;
  friend bool operator==(const ButtonUp&, const ButtonUp&) = default;
};

class CRecordingWindow : public CWidgetWindow {
 public:
  using CWidgetWindow::HasCapture;

  template <typename Item = CColorItem, typename... Args>
  Item* Add(Args&&... args) {
    return static_cast<Item*>(AddItem(std::make_unique<Item>(std::forward<Args>(args)...)));
  }
  CColorItem* Color(int id) const { return static_cast<CColorItem*>(FindItem(id)); }

  std::vector<QRegion> paints;
  std::vector<int> presses;
  std::vector<ButtonUp> ups;
  std::vector<int> clicks;
  int press_result = 0;
  // Run inside OnItemClick, e.g. to remove the clicked item.
  std::function<void(CWidgetItem*)> on_click;

 protected:
  void DrawBackground(QPainter& painter, int left, int top, int right, int bottom) override {
    painter.fillRect(QRect(left, top, right - left, bottom - top), kBackground);
  }
  int OnItemPress(CWidgetItem* item) override {
    presses.push_back(item ? item->Id() : -1);
    return press_result;
  }
  void OnButtonUp(CWidgetItem* item, int x, int y, bool completed) override {
    ups.push_back(ButtonUp{item ? item->Id() : -1, completed});
    CWidgetWindow::OnButtonUp(item, x, y, completed);
  }
  void OnItemClick(CWidgetItem* item) override {
    clicks.push_back(item->Id());
    if (on_click) on_click(item);
  }
  void paintEvent(QPaintEvent* e) override {
    paints.push_back(e->region());
    CWidgetWindow::paintEvent(e);
  }
};

// Shows the window at (x, y) with that client size and waits until it is painted.
inline bool ShowAt(QWidget& w, int width, int height) {
  w.resize(width, height);
  w.move(0, 0);
  w.show();
  return QTest::qWaitForWindowExposed(&w);
}

// Runs the event loop until every pending repaint has been painted.
inline void FlushPaints() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The union of the paint regions recorded since the last clear.
inline QRegion Painted(const CRecordingWindow& w) {
  QRegion all;
  for (const QRegion& r : w.paints) all += r;
  return all;
}

// A pixel of a grab at logical coordinates (the grab has the window's pixel ratio).
inline QColor PixelAt(const QImage& image, int x, int y) {
  const qreal dpr = image.devicePixelRatio();
  return image.pixelColor(int(x * dpr), int(y * dpr));
}
inline QImage Grab(QWidget& w) { return w.grab().toImage(); }

// Mouse input through the window system: grabs and double clicks apply as for a user.
class Mouse {
 public:
  // Qt drops a move to where the pointer already is; a first move to a fresh point outside every
  // item makes each test's first real move count. It starts the window's hover tracking.
  explicit Mouse(QWidget& w) : window_(w.window()->windowHandle()), widget_(w) {
    static int fresh = 0;
    fresh = (fresh + 1) % 100;
    QTest::mouseMove(window_, QPoint(-1 - fresh, -1));
  }
  void Move(int x, int y) { QTest::mouseMove(window_, Map(x, y)); }
  void Press(int x, int y) { QTest::mousePress(window_, Qt::LeftButton, {}, Map(x, y)); }
  void Release(int x, int y) { QTest::mouseRelease(window_, Qt::LeftButton, {}, Map(x, y)); }
  void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }
  void DoubleClick(int x, int y) { QTest::mouseDClick(window_, Qt::LeftButton, {}, Map(x, y)); }

 private:
  QPoint Map(int x, int y) const { return widget_.mapTo(widget_.window(), QPoint(x, y)); }
  QWindow* window_;
  QWidget& widget_;
};

}  // namespace widget_test
