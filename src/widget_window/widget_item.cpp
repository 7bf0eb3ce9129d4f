/*
 * Registers the item's rectangle and text as one tool and skips items with empty text.
 */
#include "widget_window/widget_item.h"

#include "widget_window/tool_tip_ctrl.h"

void CWidgetItem::AddToolTip(CToolTipCtrl& tool_tip, int tool_id) {
  if (!text_.isEmpty()) tool_tip.AddTool(tool_id, rect_, text_);
}
