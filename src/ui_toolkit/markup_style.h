#pragma once
// The one look of the markup windows: a light palette, the accent for the default button and for
// focus, the system UI font (with the CJK font for Chinese) and the drawn close glyph.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

namespace ui_toolkit {

inline const QColor kAccent(0x2F, 0x6F, 0xEB);
inline const QColor kText(0x20, 0x21, 0x24);
inline const QColor kGlyph(0x47, 0x41, 0x40);
inline const QColor kHoverPlate(0xEE, 0xEE, 0xEE);
inline const QColor kBorder(0xD0, 0xD3, 0xD9);

// The style sheet every markup window carries.
QString MarkupStyleSheet();
// The UI font; for the Chinese language file the CJK font comes right after the UI family.
QFont MarkupFont();
// Palette, style sheet and font on a markup window's top widget.
void ApplyMarkupLook(QWidget* window);
// The close glyph (a thin cross), drawn at 1x and 2x from one path.
QIcon CloseGlyph(int size = 16);

}  // namespace ui_toolkit
