/*
 * Gives a window its markup look in three layers: a palette, a system-based font and one style
 * sheet. ApplyMarkupLook installs all of them. It also gives each check box and radio button a
 * copy of the palette with the accent as text colour. CloseGlyph separately paints an antialiased
 * cross into a QIcon at 1x and 2x.
 */
#include "ui_toolkit/markup_style.h"

#include "app/language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace ui_toolkit {

// Rules match object names such as "title" and "cls" and a dynamic "role" property. Qt evaluates
// property selectors when it polishes a widget, so "role" must be set before the sheet is applied
// or the widget repolished.
QString MarkupStyleSheet() {
  return QStringLiteral(R"(
QLabel#title { font-weight: 600; }
QLabel[role="note"] { color: #696969; }
QPushButton {
  min-height: 30px; min-width: 72px; padding: 0 16px;
  border: 1px solid #C9CDD4; border-radius: 4px; background: #FFFFFF; color: #202124;
}
QPushButton:hover { background: #F2F4F7; }
QPushButton:pressed { background: #E6E9EE; }
QPushButton:focus { border: 1px solid #2F6FEB; }
QPushButton:default { background: #2F6FEB; border: 1px solid #2F6FEB; color: #FFFFFF; }
QPushButton:default:hover { background: #2A63D4; }
QPushButton:default:pressed { background: #2458BD; }
QPushButton:default:focus { border: 1px solid #1B4DB0; }
QPushButton:disabled { color: #A8A8A8; background: #F5F5F5; border-color: #E0E0E0; }
QPushButton#cls {
  min-width: 32px; max-width: 32px; min-height: 32px; max-height: 32px; padding: 0;
  border: none; border-radius: 4px; background: transparent;
}
QPushButton#cls:hover { background: #EEEEEE; }
QPushButton#cls:pressed { background: #E2E2E2; }
QPushButton#cls:focus { border: 1px solid #2F6FEB; }
QPushButton[role="link"] {
  min-width: 0; min-height: 24px; padding: 0; border: 1px solid transparent; background: transparent;
  color: #2F6FEB;
}
QPushButton[role="link"]:hover { text-decoration: underline; background: transparent; }
QPushButton[role="link"]:focus { border: 1px solid #2F6FEB; }
QPushButton[role="dropdown"] { text-align: left; padding: 0 28px 0 8px; }
QPushButton[role="dropdown"]:checked { border: 1px solid #2F6FEB; background: #FFFFFF; }
QLineEdit, QComboBox {
  min-height: 30px; padding: 0 8px; border: 1px solid #C9CDD4; border-radius: 4px;
  background: #FFFFFF; color: #202124; selection-background-color: #2F6FEB;
}
QLineEdit:focus, QComboBox:focus { border: 1px solid #2F6FEB; }
QLineEdit:disabled, QComboBox:disabled { color: #A8A8A8; background: #F5F5F5; }
QComboBox { padding-right: 28px; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView {
  border: 1px solid #C9CDD4; background: #FFFFFF; selection-background-color: #EAF1FE;
  selection-color: #202124; outline: 0;
}
QListWidget { border: none; background: transparent; outline: 0; }
)");
}

QFont MarkupFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (CurrentLanguageFile().startsWith(QLatin1String("cn"), Qt::CaseInsensitive)) {
    QStringList families = font.families();
    // families() can be empty when only a single family is set. The plain family is used instead,
    // so the prepend below keeps it as the fallback.
    if (families.isEmpty()) families << font.family();
    // Placed first, so this family is tried before the system families that follow it.
    families.prepend(QStringLiteral("WenQuanYi Micro Hei"));
    font.setFamilies(families);
  }
  return font;
}

void ApplyMarkupLook(QWidget* window) {
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xF8, 0xF8, 0xF8));
  palette.setColor(QPalette::WindowText, kText);
  palette.setColor(QPalette::Text, kText);
  palette.setColor(QPalette::ButtonText, kText);
  palette.setColor(QPalette::Button, Qt::white);
  palette.setColor(QPalette::Highlight, kAccent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // Only the Disabled group gets grey, so enabled text in both active and inactive windows keeps
  // kText.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA8, 0xA8, 0xA8));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA8, 0xA8, 0xA8));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA8, 0xA8, 0xA8));
  window->setPalette(palette);
  // The tick and the dot of checked boxes and options in the accent; their captions stay dark.
  for (QAbstractButton* box : window->findChildren<QAbstractButton*>()) {
    if (!qobject_cast<QCheckBox*>(box) && !qobject_cast<QRadioButton*>(box)) continue;
    // This copies the window palette after the edits above, so boxes keep the white background and
    // grey disabled text. Only Active and Inactive Text change to the accent.
    QPalette accent = palette;
    accent.setColor(QPalette::Active, QPalette::Text, kAccent);
    accent.setColor(QPalette::Inactive, QPalette::Text, kAccent);
    box->setPalette(accent);
  }
  // Without autofill, the white Window colour would not be painted behind the window's children.
  window->setAutoFillBackground(true);
  window->setFont(MarkupFont());
  // Applied last; for widgets it matches, the sheet's colours take precedence over the palette set
  // above.
  window->setStyleSheet(MarkupStyleSheet());
}

QIcon CloseGlyph(int size) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    // The pixmap holds size*ratio device pixels, while drawing stays in logical units. For
    // example, size 16 at ratio 2 is 32 x 32 pixels painted with coordinates 0 to 16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kGlyph, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // A quarter inset on each side. With size 16, the strokes run from (4,4) to (12,12) and from
    // (12,4) to (4,12).
    const qreal inset = size * 0.25;
    QPainterPath path;
    path.moveTo(inset, inset);
    path.lineTo(size - inset, size - inset);
    path.moveTo(size - inset, inset);
    path.lineTo(inset, size - inset);
    p.drawPath(path);
    p.end();
    // The icon holds both pixmaps, one per device pixel ratio, so a 2x screen can use the finer
    // one.
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace ui_toolkit
