/*
 * Two kinds of toolbar button cut their image out of a shared sprite picture, choosing the cell
 * from their state. Two layouts line them up in left, centre and right groups through one
 * placement routine. The first kind picks a row per state and draws an accent bar while checked;
 * the second picks a frame along a single row.
 */
#include "wnd_main_toolbar/toolbar_button.h"

#include "widget_window/widget_window.h"

#include <QPainter>

namespace wnd_main_toolbar {

namespace {

const QColor kAccent(0x2F, 0x6F, 0xEB);

// Counts the centre and right groups over every item, then gives each item the next cell of its
// group. An item with the left bit is placed left whatever else it carries.
void PlaceGroups(CWidgetWindow& window, WidgetItemList& items, int cell_w, int cell_h, int top) {
  const RECT c = window.ClientRect();
  int centre_count = 0;
  int right_count = 0;
  for (const auto& item : items) {
    // An item with both bits is counted in both groups.
    if (item->Align() & kGroupCenter) ++centre_count;
    if (item->Align() & kGroupRight) ++right_count;
  }
  int left_x = 10;
  // The right group ends 10 units short of the client's right edge: width 500 and 2 cells of 40
  // start it at 410.
  int right_x = c.right - right_count * cell_w - 10;
  // Centres the group: width 500 and 3 cells of 40 start it at (500 - 120) / 2 = 190.
  int centre_x = (c.right - centre_count * cell_w - c.left) / 2;
  for (auto& item : items) {
    int* x = &centre_x;
    if (item->Align() & kGroupLeft) x = &left_x;
    else if (item->Align() & kGroupRight) x = &right_x;
    // Each group advances its own cursor, so items of a group keep their list order from left to
    // right.
    item->SetRect(RECT{*x, top, *x + cell_w, top + cell_h});
    *x += cell_w;
  }
}

}  // namespace

CToolbarButton::CToolbarButton(int id, std::uint32_t group, int sprite, SharedSkinPicture picture)
    : CWidgetItem(id), picture_(std::move(picture)), sprite_(sprite) {
  SetAlign(group);
}

int CToolbarButton::CurrentRow() const {
  // Row 2 for disabled, row 1 for hover, pressed or checked, otherwise row 0.
  if (!IsEnabled()) return 2;
  return (IsHover() || IsPressed() || IsChecked()) ? 1 : 0;
}

void CToolbarButton::Draw(QPainter& painter) {
  // A null or empty shared picture draws nothing.
  if (!picture_ || picture_->IsEmpty()) return;
  // The column comes from sprite_ and the row from the state.
  const QRectF cell(sprite_ * kCellWidth, CurrentRow() * kCellHeight, kCellWidth, kCellHeight);
  picture_->Draw(painter, QRectF(0, 0, kCellWidth, kCellHeight), cell);
  if (IsChecked() && IsEnabled()) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    // A bar 14 by 2, centred horizontally and 4 units above the bottom of the cell.
    painter.drawRoundedRect(QRectF(kCellWidth / 2.0 - 7, kCellHeight - 4, 14, 2), 1, 1);
    painter.restore();
  }
}

CToolbarButton2::CToolbarButton2(int id, std::uint32_t group, int sprite, SharedSkinPicture picture)
    : CWidgetItem(id), picture_(std::move(picture)), sprite_(sprite) {
  SetAlign(group);
}

int CToolbarButton2::CurrentFrame() const {
  // Disabled shows frame 3 whatever the other bits hold; pressed and checked share frame 2.
  if (!IsEnabled()) return 3;
  if (IsPressed() || IsChecked()) return 2;
  return IsHover() ? 1 : 0;
}

void CToolbarButton2::Draw(QPainter& painter) {
  if (!picture_ || picture_->IsEmpty()) return;
  // sprite_ is the first frame of the button: sprite 8 while pressed reads frame 10, at x 10 *
  // kCellSize.
  const QRectF frame((sprite_ + CurrentFrame()) * kCellSize, 0, kCellSize, kCellSize);
  picture_->Draw(painter, QRectF(0, 0, kCellSize, kCellSize), frame);
}

void CToolbarButtonLayout::Layout(CWidgetWindow& window, WidgetItemList& items) {
  // Cells sit 13 units below the client top.
  PlaceGroups(window, items, CToolbarButton::kCellWidth, CToolbarButton::kCellHeight, 13);
}

void CToolbarButtonLayout2::Layout(CWidgetWindow& window, WidgetItemList& items) {
  // Square cells along the client top.
  PlaceGroups(window, items, CToolbarButton2::kCellSize, CToolbarButton2::kCellSize, 0);
}

}  // namespace wnd_main_toolbar
