#pragma once
// The owner-drawn child window under the image view, the toolbar, the menu button and the logo:
// an ordered list of items placed by a layout, painted over a background, with hover, press and
// click tracking per item, tooltips and a font.
//
// Painting goes through Qt's backing store (the off-screen buffer): only the update rectangle is
// painted, nothing is erased first, the background comes from DrawBackground, then every visible
// item that meets the rectangle is drawn in list order, so a later item covers an earlier one.
// Hit testing runs in list order too: where items overlap, the earlier one is hit. Items draw with
// the window's font, the application's UI font unless the window is given one of its own.
//
// A left press on an item is followed until the button comes up: the item shows pressed, its
// hover bit follows the pointer on and off it, and a release over the same item is a click.
// Losing the mouse on the way (another widget grabs it, a pop-up opens, the window is hidden,
// disabled or deactivated, or the release never arrives) ends the press without a click; the loss
// is noticed at the next event the thread handles, as a captured message loop notices it at its
// next message.
#include "widget_window/track_mouse_hover.h"
#include "widget_window/widget_layout.h"

#include <QWidget>

#include <memory>

class CToolTipCtrl;

class CWidgetWindow : public QWidget, public FCTrackMouseHover {
 public:
  explicit CWidgetWindow(QWidget* parent = nullptr);
  ~CWidgetWindow() override;

  // Takes ownership: index -1 appends, 0 to the count inserts before that position; any other
  // index deletes the item and gives null. The caller lays out and repaints.
  CWidgetItem* AddItem(std::unique_ptr<CWidgetItem> item, int index = -1);
  // Removes and deletes an item of this window; false when it is not one. A press on it ends
  // without a click.
  bool DeleteItem(CWidgetItem* item);
  bool DeleteItem(int id) { return DeleteItem(FindItem(id)); }
  const WidgetItemList& Items() const { return items_; }

  // The first item in list order with that id.
  CWidgetItem* FindItem(int id) const;
  // The first item in list order that holds the point and is visible and enabled.
  CWidgetItem* HitTest(int x, int y) const;
  // Moves the hover bit to the item under the point; repaints only the two items concerned.
  void UpdateHover(int x, int y);

  // Replaces (and deletes) the layout; null leaves rectangles to their owner.
  void SetWidgetLayout(std::unique_ptr<CWidgetLayout> layout);
  CWidgetLayout* WidgetLayout() const { return layout_.get(); }
  RECT ClientRect() const { return RECT{0, 0, width(), height()}; }

  // Lays out the items, rebuilds the tooltips and repaints.
  virtual void RecalcLayout();
  // Re-registers every visible item's tooltip, tool ids counted from 100 over visible items only.
  // Call after changing item texts or visibility without a new layout.
  void RebuildToolTips();
  // Null until some visible item exists at a rebuild.
  const CToolTipCtrl* ToolTip() const { return tool_tip_.get(); }

  void InvalidateItem(const CWidgetItem* item);
  void InvalidateRect(const RECT& rect);

  // A modal dialog of the owner only disables the window while it runs.
  void BeginModalState() { setEnabled(false); }
  void EndModalState() { setEnabled(true); }

  // The item a press is being followed on (null when none, or when the press hit no item).
  CWidgetItem* PressedItem() const { return press_item_; }
  bool IsTrackingPress() const { return press_active_; }

 protected:
  virtual void CreateToolTip();
  // Paints the background of [left, right) x [top, bottom); nothing in the base.
  virtual void DrawBackground(QPainter& painter, int left, int top, int right, int bottom);
  // A left press on item (null: on no item). Nonzero consumes it: no press is followed.
  virtual int OnItemPress(CWidgetItem* item);
  // The end of a followed press; completed is false when the mouse was lost on the way.
  virtual void OnButtonUp(CWidgetItem* item, int x, int y, bool completed);
  virtual void OnItemClick(CWidgetItem* item);
  virtual int OnLButtonDown(int x, int y);
  // A double click counts as one more press.
  virtual int OnLButtonDblClk(int x, int y);

  // FCTrackMouseHover: leaving the window takes the hover from every item.
  void OnMouseLeave() override;

  // Mouse capture, for a press followed until the button comes up. While it is held, moves and
  // the left release go to the hooks below instead of hover tracking. The base hooks follow the
  // press started by OnLButtonDown; a subclass that follows presses its own way (panning)
  // overrides all three.
  bool SetCapture();
  void ReleaseCapture();
  bool HasCapture() const { return capturing_; }
  virtual void OnCaptureMove(int x, int y);
  virtual void OnCaptureRelease(int x, int y);
  // The capture is already gone when this is called.
  virtual void OnCaptureLost(int x, int y);

  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  bool CaptureStillHeld() const;
  void LoseCapture();
  void EndPress(int x, int y, bool completed);
  bool Owns(const CWidgetItem* item) const;

  std::unique_ptr<CToolTipCtrl> tool_tip_;
  std::unique_ptr<CWidgetLayout> layout_;
  WidgetItemList items_;

  bool capturing_ = false;
  QWidget* popup_at_capture_ = nullptr;
  QPoint last_pointer_;
  bool press_active_ = false;
  CWidgetItem* press_item_ = nullptr;
};
