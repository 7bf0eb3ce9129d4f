/*
 * The items sit in a deque owned by the window; the layout places them on each resize, and
 * paintEvent draws the background and then the items. A left press takes a capture by installing
 * an application-wide event filter. Each filtered event checks that the capture still holds and,
 * if it does not, ends the press without a click through LoseCapture, OnCaptureLost and EndPress.
 * A release while capturing goes through OnCaptureRelease to EndPress with completed set. Every
 * handler that may delete items is followed by an Owns check before the item pointer is used
 * again.
 */
#include "widget_window/widget_window.h"

#include "widget_window/tool_tip_ctrl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Floor instead of truncation: x -0.5 becomes -1, not 0, so a point just left of the window is not
// taken as column 0.
QPoint PointOf(const QMouseEvent* e) {
  const QPointF p = e->position();
  return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

// An empty or inverted item rectangle meets nothing.
bool Meets(const RECT& r, const QRect& area) {
  // Half-open overlap: item {0,0,10,10} and an area at x 10 do not meet, because the item's right
  // edge is outside it.
  return r.right > r.left && r.bottom > r.top && r.left < area.x() + area.width() && area.x() < r.right &&
         r.top < area.y() + area.height() && area.y() < r.bottom;
}

}  // namespace

CWidgetWindow::CWidgetWindow(QWidget* parent) : QWidget(parent) {
  // Every paint covers its whole update rectangle: nothing is erased first, so nothing flickers.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves arrive without a button held, which hover tracking needs.
  setMouseTracking(true);
}

CWidgetWindow::~CWidgetWindow() {
  // No notifications from here on: the subclass is already gone.
  press_active_ = false;
  // Clearing the press first means a later EndPress returns at once and never reaches OnButtonUp.
  press_item_ = nullptr;
  // ReleaseCapture, not LoseCapture, because the latter would call the virtual OnCaptureLost.
  ReleaseCapture();
}

CWidgetItem* CWidgetWindow::AddItem(std::unique_ptr<CWidgetItem> item, int index) {
  if (!item) return nullptr;
  // Taken before the move, which empties item.
  CWidgetItem* raw = item.get();
  if (index == -1) {
    items_.push_back(std::move(item));
  } else if (index >= 0 && std::size_t(index) <= items_.size()) {
    items_.insert(items_.begin() + index, std::move(item));
  } else {
    return nullptr;  // the item dies here
  }
  return raw;
}

bool CWidgetWindow::DeleteItem(CWidgetItem* item) {
  if (!item) return false;
  const auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
  if (it == items_.end()) return false;
  // A press on it goes on over nothing, so its release can never click a deleted item.
  if (press_item_ == item) press_item_ = nullptr;
  // Read before the erase frees the item; only visible items took part in the tooltip rebuild.
  const bool had_tool = item->IsVisible();
  // The rectangle must be read while the item is still alive.
  InvalidateItem(item);
  items_.erase(it);
  // The tooltip control holds copies of the rectangles and texts, so the deleted item's tip would
  // otherwise stay.
  if (had_tool && tool_tip_) RebuildToolTips();
  return true;
}

bool CWidgetWindow::Owns(const CWidgetItem* item) const {
  return item && std::any_of(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
}

CWidgetItem* CWidgetWindow::FindItem(int id) const {
  for (const auto& item : items_)
    if (item->Id() == id) return item.get();
  return nullptr;
}

// Hidden or disabled items are skipped, so a point over a disabled item on top hits an enabled one
// beneath it.
CWidgetItem* CWidgetWindow::HitTest(int x, int y) const {
  for (const auto& item : items_)
    if (item->IsVisible() && item->IsEnabled() && item->Contains(x, y)) return item.get();
  return nullptr;
}

void CWidgetWindow::UpdateHover(int x, int y) {
  CWidgetItem* now = HitTest(x, y);
  CWidgetItem* old = nullptr;
  for (const auto& item : items_)
    if (item->IsHover()) old = item.get();
  // Moves within one item repaint nothing.
  if (old == now) return;
  if (old) {
    old->SetBit(CWidgetItem::kHover, false);
    old->OnMouseLeave();
    // OnMouseLeave may delete items, this one included, so ownership is checked before the
    // rectangle is read.
    if (Owns(old)) InvalidateItem(old);
  }
  // The leave handler may have deleted the new item as well.
  if (now && Owns(now)) {
    now->SetBit(CWidgetItem::kHover, true);
    now->OnMouseEnter();
    if (Owns(now)) InvalidateItem(now);
  }
}

void CWidgetWindow::SetWidgetLayout(std::unique_ptr<CWidgetLayout> layout) { layout_ = std::move(layout); }

void CWidgetWindow::RecalcLayout() {
  if (layout_) layout_->Layout(*this, items_);
  // Rebuilt after the layout because tools copy the item rectangles.
  RebuildToolTips();
  update();
}

void CWidgetWindow::RebuildToolTips() {
  // The control is dropped and recreated only at the first visible item, so a window without
  // visible items keeps it null.
  tool_tip_.reset();
  // Ids count every visible item, even one without text: visible A, hidden B, visible C get 100
  // and 101.
  int tool_id = 100;
  for (const auto& item : items_) {
    if (!item->IsVisible()) continue;
    if (!tool_tip_) CreateToolTip();
    // CreateToolTip is virtual; an override that makes no control ends the rebuild here.
    if (!tool_tip_) return;
    item->AddToolTip(*tool_tip_, tool_id++);
  }
}

void CWidgetWindow::CreateToolTip() {
  tool_tip_ = std::make_unique<CToolTipCtrl>();
  // Tips show even while another window is active.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // The control starts inactive, and ToolAt returns null until it is activated.
  tool_tip_->Activate(true);
}

void CWidgetWindow::InvalidateItem(const CWidgetItem* item) {
  if (item) InvalidateRect(item->Rect());
}

void CWidgetWindow::InvalidateRect(const RECT& r) {
  // Zero-size rectangles such as {5,5,5,20} are skipped.
  if (r.right > r.left && r.bottom > r.top) update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
}

// Empty in the base; with the opaque-paint attribute, nothing else fills the areas that no item
// covers.
void CWidgetWindow::DrawBackground(QPainter&, int, int, int, int) {}

int CWidgetWindow::OnItemPress(CWidgetItem*) { return 0; }

void CWidgetWindow::OnButtonUp(CWidgetItem* item, int x, int y, bool completed) {
  // Pressing A, dragging off and releasing over B gives HitTest B, which is not A, so there is no
  // click.
  if (completed && item && HitTest(x, y) == item) OnItemClick(item);
}

void CWidgetWindow::OnItemClick(CWidgetItem*) {}

int CWidgetWindow::OnLButtonDown(int x, int y) {
  update();
  // Sets hover from the press point even when no move came first, for example in a newly shown
  // window.
  UpdateHover(x, y);
  CWidgetItem* item = HitTest(x, y);
  // A nonzero result returns before the capture, so no pressed bit is set and the release goes to
  // the base handler.
  if (const int r = OnItemPress(item)) return r;
  if (item && !Owns(item)) item = nullptr;  // the press handler removed it
  // A hidden window takes no capture, so the press is not followed.
  if (!SetCapture()) return 0;
  press_active_ = true;
  // May be null: a press on empty space is still followed, and its release ends without a click.
  press_item_ = item;
  if (item) item->SetBit(CWidgetItem::kPressed, true);
  return 0;
}

// Qt sends a double-click event in place of the second press, so that event starts a second
// followed press.
int CWidgetWindow::OnLButtonDblClk(int x, int y) { return OnLButtonDown(x, y); }

// Passes a far-off point so that HitTest finds no item for ordinary client rectangles and the
// hovered item loses its bit.
void CWidgetWindow::OnMouseLeave() { UpdateHover(-65535, -65535); }

bool CWidgetWindow::SetCapture() {
  if (!isVisible()) return false;
  // Qt already sends every move and the release of a press to the widget it began on; only its
  // loss needs watching.
  capturing_ = true;
  // A pop-up that opens later changes the active pop-up, which CaptureStillHeld treats as a loss.
  popup_at_capture_ = QApplication::activePopupWidget();
  // Every event of the thread checks the capture, as a captured message loop would.
  qApp->installEventFilter(this);
  return true;
}

void CWidgetWindow::ReleaseCapture() {
  if (!capturing_) return;
  capturing_ = false;
  qApp->removeEventFilter(this);
}

bool CWidgetWindow::CaptureStillHeld() const {
  // Another widget grabbing the mouse, hiding, disabling or a pop-up change each end the capture.
  const QWidget* grabber = QWidget::mouseGrabber();
  return (!grabber || grabber == this) && isVisible() && isEnabled() &&
         QApplication::activePopupWidget() == popup_at_capture_;
}

void CWidgetWindow::LoseCapture() {
  if (!capturing_) return;
  // Released first, so the hook sees no capture and an event that re-enters cannot lose the
  // capture twice.
  ReleaseCapture();
  // The last pointer is used because the event that caused the loss may carry no position.
  OnCaptureLost(last_pointer_.x(), last_pointer_.y());
}

void CWidgetWindow::OnCaptureMove(int x, int y) {
  // Only the pressed item's hover follows the pointer; mouseMoveEvent skips UpdateHover while
  // capturing.
  CWidgetItem* item = press_item_;
  if (!item) return;
  const bool over = HitTest(x, y) == item;
  if (over != item->IsHover()) {
    item->SetBit(CWidgetItem::kHover, over);
    InvalidateItem(item);
  }
}

void CWidgetWindow::OnCaptureRelease(int x, int y) {
  // Released before EndPress, so the click handler runs without the filter and may start a new
  // capture.
  ReleaseCapture();
  EndPress(x, y, true);
}

void CWidgetWindow::OnCaptureLost(int x, int y) { EndPress(x, y, false); }

void CWidgetWindow::EndPress(int x, int y, bool completed) {
  // Guards against ending a press twice, for example a release followed by a hide.
  if (!press_active_) return;
  press_active_ = false;
  CWidgetItem* item = press_item_;
  // Cleared before OnButtonUp, so a handler that re-enters sees no stale press.
  press_item_ = nullptr;
  OnButtonUp(item, x, y, completed);
  // The click handler may have removed the item.
  if (Owns(item)) item->SetBit(CWidgetItem::kPressed, false);
  update();
}

bool CWidgetWindow::eventFilter(QObject* watched, QEvent* e) {
  // Runs for every event in the application; it only watches and never consumes.
  if (capturing_ && !CaptureStillHeld()) LoseCapture();
  return QWidget::eventFilter(watched, e);
}

bool CWidgetWindow::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ToolTip: {
      const auto* help = static_cast<QHelpEvent*>(e);
      // Both the help position and the tool rectangles are in client coordinates.
      const CToolTipCtrl::Tool* tool = tool_tip_ ? tool_tip_->ToolAt(help->pos().x(), help->pos().y()) : nullptr;
      if (tool) {
        const RECT& r = tool->rect;
        // Passing the rectangle lets Qt hide the tip when the pointer leaves it.
        QToolTip::showText(help->globalPos(), tool->text, this, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
      } else {
        QToolTip::hideText();
        // Ignoring the event tells Qt that no tip was shown; returning true keeps the base handler
        // out.
        e->ignore();
      }
      return true;
    }
    case QEvent::WindowDeactivate:
      LoseCapture();
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

void CWidgetWindow::paintEvent(QPaintEvent* e) {
  const QRect update_rect = e->rect();
  if (update_rect.isEmpty()) return;
  QPainter painter(this);
  painter.setFont(font());
  // Right and bottom are passed as exclusive: x 10 with width 20 gives 30, while QRect::right()
  // would give 29.
  DrawBackground(painter, update_rect.left(), update_rect.top(), update_rect.x() + update_rect.width(),
                 update_rect.y() + update_rect.height());
  for (const auto& item : items_) {
    if (!item->IsVisible() || !Meets(item->Rect(), update_rect)) continue;
    // Save and restore keep one item's translation or pen from reaching the next item.
    painter.save();
    painter.translate(item->Rect().left, item->Rect().top);
    item->Draw(painter);
    painter.restore();
  }
}

void CWidgetWindow::resizeEvent(QResizeEvent* e) {
  RecalcLayout();
  QWidget::resizeEvent(e);
}

void CWidgetWindow::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = PointOf(e);
  // Kept for LoseCapture, whose triggering event may have no position.
  last_pointer_ = p;
  if (capturing_) {
    // A move without the button means its release went elsewhere.
    if (!(e->buttons() & Qt::LeftButton)) {
      LoseCapture();
      return;
    }
    OnCaptureMove(p.x(), p.y());
    return;
  }
  // TrackMouseMove is true only for the first move after entering the window.
  if (TrackMouseMove()) update();
  UpdateHover(p.x(), p.y());
}

void CWidgetWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(e);
    return;
  }
  const QPoint p = PointOf(e);
  last_pointer_ = p;
  LoseCapture();  // a press still followed has lost its release
  OnLButtonDown(p.x(), p.y());
}

void CWidgetWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(e);
    return;
  }
  const QPoint p = PointOf(e);
  last_pointer_ = p;
  LoseCapture();
  OnLButtonDblClk(p.x(), p.y());
}

void CWidgetWindow::mouseReleaseEvent(QMouseEvent* e) {
  // Covers a release whose press OnItemPress consumed, since no capture was taken for it.
  if (e->button() != Qt::LeftButton || !capturing_) {
    QWidget::mouseReleaseEvent(e);
    return;
  }
  const QPoint p = PointOf(e);
  last_pointer_ = p;
  OnCaptureRelease(p.x(), p.y());
}

void CWidgetWindow::leaveEvent(QEvent* e) {
  // TrackMouseLeave calls OnMouseLeave, which takes the hover from every item.
  if (TrackMouseLeave()) update();
  QWidget::leaveEvent(e);
}

void CWidgetWindow::hideEvent(QHideEvent* e) {
  // A hidden window can receive no release, so the press ends now without a click.
  LoseCapture();
  QWidget::hideEvent(e);
}

void CWidgetWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange && !isEnabled()) LoseCapture();
  QWidget::changeEvent(e);
}
