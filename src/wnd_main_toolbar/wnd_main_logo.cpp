#include "wnd_main_toolbar/wnd_main_logo.h"

#include "widget_window/widget_item_image.h"

#include <QPainter>

WndMainLogo::WndMainLogo(QWidget* parent) : CWidgetWindow(parent) {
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
  painter.fillRect(QRect(left, top, right - left, bottom - top), QColor(0xF8, 0xF8, 0xF8));
}
