#include "app/window_placement.h"

#include "basic_lib/strings.h"

#include <QStringList>

#include <algorithm>

namespace window_placement {

QString Encode(bool maximised, const RECT& rect) {
  if (maximised) return QStringLiteral("MAX");
  return QStringLiteral("%1_%2_%3_%4").arg(rect.left).arg(rect.top).arg(rect.right).arg(rect.bottom);
}

QString DefaultText(const RECT& work_area) {
  const LONG dx = (work_area.right - work_area.left) / 6;
  const LONG dy = (work_area.bottom - work_area.top) / 10;
  return Encode(false, RECT{work_area.left + dx, work_area.top + dy, work_area.right - dx, work_area.bottom - dy});
}

RECT FitIntoWorkArea(const RECT& rect, const RECT& work_area) {
  const LONG width = std::min(rect.right - rect.left, work_area.right - work_area.left);
  const LONG height = std::min(rect.bottom - rect.top, work_area.bottom - work_area.top);
  RECT r{rect.left, rect.top, rect.left + width, rect.top + height};
  if (r.right > work_area.right) {
    const LONG excess = r.right - work_area.right;
    r.left -= excess;
    r.right -= excess;
  } else if (r.left < 0) {
    r.right -= r.left;
    r.left = 0;
  }
  if (r.bottom > work_area.bottom) {
    const LONG excess = r.bottom - work_area.bottom;
    r.top -= excess;
    r.bottom -= excess;
  } else if (r.top < 0) {
    r.bottom -= r.top;
    r.top = 0;
  }
  return r;
}

Placement Resolve(const QString& text, const RECT& work_area) {
  const QString stored = text.isEmpty() ? DefaultText(work_area) : text;
  const QStringList parts = stored.split(QLatin1Char('_'), Qt::SkipEmptyParts);
  Placement placement;
  if (parts.size() != 4) {
    placement.maximised = true;
    return placement;
  }
  const RECT wanted{strings::StrToInt(parts[0]), strings::StrToInt(parts[1]), strings::StrToInt(parts[2]),
                    strings::StrToInt(parts[3])};
  const RECT fitted = FitIntoWorkArea(wanted, work_area);
  if (fitted.right - fitted.left < kMinWidth || fitted.bottom - fitted.top < kMinHeight) {
    placement.maximised = true;
    return placement;
  }
  placement.rect = fitted;
  return placement;
}

}  // namespace window_placement
