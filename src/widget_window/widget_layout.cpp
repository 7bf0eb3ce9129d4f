/*
 * Reads the client rectangle once, then gives it to every visible item.
 */
#include "widget_window/widget_layout.h"

#include "widget_window/widget_window.h"

void CSwitchLayout::Layout(CWidgetWindow& window, WidgetItemList& items) {
  const RECT client = window.ClientRect();
  for (auto& item : items)
    if (item->IsVisible()) item->SetRect(client);
}
