#include "wnd_main_toolbar/wnd_main_logo.h"

#include "widget_window/widget_item_image.h"

#include <QPainter>

#include <algorithm>

namespace {
// The logo window (3 to 33) reaches 2 pixels below the 31-pixel title strip; those rows show what
// lies under the window instead of a grey notch over the view.
constexpr int kStripBottom = 31 - 3;
}  // namespace

WndMainLogo::WndMainLogo(QWidget* parent) : CWidgetWindow(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  auto full = std::make_unique<widget_window::CWidgetItemImage>(0);
  full->LoadImage(QStringLiteral("logo_desc.png"));
  auto mini = std::make_unique<widget_window::CWidgetItemImage>(1);
  mini->LoadImage(QStringLiteral("logo-mini.png"));
  mini->SetVisible(false);
  AddItem(std::move(full));
  AddItem(std::move(mini));
  SetWidgetLayout(std::make_unique<CSwitchLayout>());
  setGeometry(8, 3, 90, 30);
}

void WndMainLogo::SetExpanded(bool expanded) {
  setGeometry(8, 3, expanded ? 90 : 24, 30);
  if (CWidgetItem* full = FindItem(0)) full->SetVisible(expanded);
  if (CWidgetItem* mini = FindItem(1)) mini->SetVisible(!expanded);
  RecalcLayout();
}

bool WndMainLogo::IsExpanded() const {
  const CWidgetItem* full = FindItem(0);
  return full && full->IsVisible();
}

void WndMainLogo::DrawBackground(QPainter& painter, int left, int top, int right, int bottom) {
  bottom = std::min(bottom, kStripBottom);
  if (bottom > top) painter.fillRect(QRect(left, top, right - left, bottom - top), QColor(0xF8, 0xF8, 0xF8));
}
