#pragma once
// The tooltip control of a widget window: tools (an id, a rectangle in the window's client
// coordinates, a text) that the window looks up when Qt asks it for a tooltip.
#include "basic_lib/win_types.h"

#include <QString>

#include <vector>

class CToolTipCtrl {
 public:
  struct Tool {
    int id = 0;
    RECT rect;
    QString text;
  };

  void AddTool(int id, const RECT& rect, const QString& text);
  // The first tool whose rectangle holds the point, null when none or while inactive.
  const Tool* ToolAt(int x, int y) const;
  const Tool* FindTool(int id) const;
  const std::vector<Tool>& Tools() const { return tools_; }

  void Activate(bool active) { active_ = active; }
  bool IsActive() const { return active_; }

 private:
  std::vector<Tool> tools_;
  bool active_ = false;
};
