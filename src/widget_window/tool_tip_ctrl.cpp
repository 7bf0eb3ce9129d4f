/*
 * Stores tools in the order they were added and answers each lookup with a linear scan, returning
 * a pointer into the vector that stays valid until the next AddTool.
 */
#include "widget_window/tool_tip_ctrl.h"

void CToolTipCtrl::AddTool(int id, const RECT& rect, const QString& text) {
  tools_.push_back(Tool{id, rect, text});
}

const CToolTipCtrl::Tool* CToolTipCtrl::ToolAt(int x, int y) const {
  if (!active_) return nullptr;
  for (const Tool& tool : tools_) {
    const RECT& r = tool.rect;
    // Half-open test: a tool at {0,0,10,10} holds x 9 but not x 10, and where tools overlap the
    // earliest added wins.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return &tool;
  }
  return nullptr;
}

const CToolTipCtrl::Tool* CToolTipCtrl::FindTool(int id) const {
  for (const Tool& tool : tools_)
    if (tool.id == id) return &tool;
  return nullptr;
}
