#pragma once
// The logo at the left of the title strip: the full logo with its name while nothing is open, the
// mark alone while a picture is shown.
#include "widget_window/widget_window.h"

class WndMainLogo : public CWidgetWindow {
 public:
  explicit WndMainLogo(QWidget* parent = nullptr);

  // 90 x 30 at (8, 3) with the full logo, or 24 x 30 with the mark.
  void SetExpanded(bool expanded);
  bool IsExpanded() const;

 protected:
  void DrawBackground(QPainter& painter, int left, int top, int right, int bottom) override;
};
