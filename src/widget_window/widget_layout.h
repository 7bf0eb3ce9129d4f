#pragma once
// Layouts place a widget window's items from its client rectangle.
#include "widget_window/widget_item.h"

#include <deque>
#include <memory>

class CWidgetWindow;

// In z-order: the first item is drawn first (at the bottom) and is the first one hit-tested.
using WidgetItemList = std::deque<std::unique_ptr<CWidgetItem>>;

class CWidgetLayout {
 public:
  virtual ~CWidgetLayout() = default;
  virtual void Layout(CWidgetWindow& window, WidgetItemList& items) = 0;
};

// Every visible item fills the whole client rectangle; hidden ones keep theirs. For windows that
// show exactly one of several items at a time.
class CSwitchLayout : public CWidgetLayout {
 public:
  void Layout(CWidgetWindow& window, WidgetItemList& items) override;
};
