// vistra-skin-gen OUTPUT_FOLDER: draws the skin pictures of the windows into OUTPUT_FOLDER, each
// at 1x and, as "name@2x.png", at 2x. Every glyph is a QPainterPath on a 24-unit grid; the 2x
// picture paints the same paths at twice the scale, so it is as sharp as the 1x one.
//
// The look: monochrome line icons, stroke 1.75 units with round caps and joins, #474140; hovered on
// a #EEEEEE rounded plate in #202124; disabled at 38 % opacity; one accent, #2F6FEB.
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>

namespace {

const QColor kInk(0x47, 0x41, 0x40);
const QColor kInkHot(0x20, 0x21, 0x24);
const QColor kPlate(0xEE, 0xEE, 0xEE);
const QColor kPlatePressed(0xE3, 0xE3, 0xE3);
const QColor kAccent(0x2F, 0x6F, 0xEB);
const QColor kCloseRed(0xE0, 0x43, 0x43);
constexpr qreal kStroke = 1.75;
// The title strip's glyphs (menu and window buttons) are lighter, so they do not outweigh the title.
constexpr qreal kStripStroke = 1.5;
constexpr qreal kDisabledOpacity = 0.38;

// One line glyph on the 24-unit grid; fill holds the parts that are filled, not stroked (dots).
struct Glyph {
  QPainterPath stroke;
  QPainterPath fill;
};

void Line(QPainterPath& p, qreal x1, qreal y1, qreal x2, qreal y2) {
  p.moveTo(x1, y1);
  p.lineTo(x2, y2);
}
void Polyline(QPainterPath& p, std::initializer_list<QPointF> points) {
  bool first = true;
  for (const QPointF& pt : points) {
    if (first) p.moveTo(pt);
    else p.lineTo(pt);
    first = false;
  }
}
void Dot(QPainterPath& p, qreal x, qreal y, qreal r) { p.addEllipse(QPointF(x, y), r, r); }

Glyph Magnifier(bool plus) {
  Glyph g;
  g.stroke.addEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
  Line(g.stroke, 15.25, 15.25, 20, 20);
  Line(g.stroke, 7.75, 10.5, 13.25, 10.5);
  if (plus) Line(g.stroke, 10.5, 7.75, 10.5, 13.25);
  return g;
}

Glyph ActualSize() {
  Glyph g;
  g.stroke.addRoundedRect(QRectF(2.5, 5.5, 19, 13), 2.5, 2.5);
  Polyline(g.stroke, {{5.75, 10}, {7.5, 9}, {7.5, 15}});
  Polyline(g.stroke, {{14.75, 10}, {16.5, 9}, {16.5, 15}});
  Dot(g.fill, 12, 10.5, 1);
  Dot(g.fill, 12, 13.75, 1);
  return g;
}

Glyph FitWindow() {
  Glyph g;
  Polyline(g.stroke, {{4.5, 9}, {4.5, 4.5}, {9, 4.5}});
  Polyline(g.stroke, {{15, 4.5}, {19.5, 4.5}, {19.5, 9}});
  Polyline(g.stroke, {{19.5, 15}, {19.5, 19.5}, {15, 19.5}});
  Polyline(g.stroke, {{9, 19.5}, {4.5, 19.5}, {4.5, 15}});
  g.stroke.addRoundedRect(QRectF(8.5, 8.5, 7, 7), 1.5, 1.5);
  return g;
}

Glyph Arrow(bool left) {
  Glyph g;
  if (left) {
    Line(g.stroke, 19, 12, 5.5, 12);
    Polyline(g.stroke, {{11, 6.5}, {5.5, 12}, {11, 17.5}});
  } else {
    Line(g.stroke, 5, 12, 18.5, 12);
    Polyline(g.stroke, {{13, 6.5}, {18.5, 12}, {13, 17.5}});
  }
  return g;
}

// A three-quarter circle with its head at the top, pointing in the direction of the turn.
Glyph Rotate(bool clockwise) {
  Glyph g;
  const QRectF circle(5, 5.5, 14, 14);
  QPainterPath arc;
  arc.arcMoveTo(circle, 180);
  arc.arcTo(circle, 180, 270);  // counter-clockwise on screen from the left, ending at the top
  Polyline(arc, {{14.5, 3}, {12, 5.5}, {14.5, 8}});
  if (clockwise) arc = QTransform(-1, 0, 0, 1, 24, 0).map(arc);
  g.stroke = arc;
  return g;
}

Glyph Trash() {
  Glyph g;
  Line(g.stroke, 4, 6.5, 20, 6.5);
  Polyline(g.stroke, {{9.5, 6.5}, {9.5, 4}, {14.5, 4}, {14.5, 6.5}});
  QPainterPath body;
  body.moveTo(5.75, 6.5);
  body.lineTo(6.9, 18.2);
  body.quadTo(7.1, 20, 8.9, 20);
  body.lineTo(15.1, 20);
  body.quadTo(16.9, 20, 17.1, 18.2);
  body.lineTo(18.25, 6.5);
  g.stroke.addPath(body);
  // On pixel centres, with two clear columns between them at 1x.
  Line(g.stroke, 9.5, 10, 9.5, 16.5);
  Line(g.stroke, 14.5, 10, 14.5, 16.5);
  return g;
}

Glyph Resize() {
  Glyph g;
  g.stroke.addRoundedRect(QRectF(4.5, 13.5, 6, 6), 1, 1);
  Polyline(g.stroke, {{4.5, 9.5}, {4.5, 6}, {6, 4.5}, {18, 4.5}, {19.5, 6}, {19.5, 18}, {18, 19.5}, {14.5, 19.5}});
  Line(g.stroke, 13, 11, 17, 7);
  Polyline(g.stroke, {{13.25, 7}, {17, 7}, {17, 10.75}});
  return g;
}

// A four-pointed star with concave sides.
QPainterPath Sparkle(qreal cx, qreal cy, qreal r) {
  QPainterPath p;
  const qreal k = 0.18 * r;  // how far the sides bow in
  p.moveTo(cx, cy - r);
  p.quadTo(cx + k, cy - k, cx + r, cy);
  p.quadTo(cx + k, cy + k, cx, cy + r);
  p.quadTo(cx - k, cy + k, cx - r, cy);
  p.quadTo(cx - k, cy - k, cx, cy - r);
  p.closeSubpath();
  return p;
}

Glyph Effects() {
  Glyph g;
  g.stroke.addPath(Sparkle(10, 13.5, 6.75));
  // The small spark as a cross: a star that small closes up into a blot at 1x.
  Line(g.stroke, 18.5, 2.75, 18.5, 8.25);
  Line(g.stroke, 15.75, 5.5, 21.25, 5.5);
  return g;
}

Glyph Info() {
  Glyph g;
  g.stroke.addEllipse(QPointF(12, 12), 8.5, 8.5);
  Line(g.stroke, 12, 11, 12, 16.5);
  Dot(g.fill, 12, 7.75, 1.15);
  return g;
}

Glyph MapPin() {
  Glyph g;
  const QPointF c(12, 10);
  const qreal r = 6.5;
  const qreal tip = 20.5;
  const qreal d = tip - c.y();
  const qreal a = std::acos(r / d) * 180 / M_PI;  // between the line to the tip and the tangent point
  const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
  QPainterPath pin;
  pin.moveTo(c.x(), tip);
  pin.arcTo(circle, 270 + a, 360 - 2 * a);
  pin.closeSubpath();
  g.stroke = pin;
  g.stroke.addEllipse(c, 2.25, 2.25);
  return g;
}

Glyph Convert() {
  Glyph g;
  Line(g.stroke, 5, 8.5, 18.5, 8.5);
  Polyline(g.stroke, {{15, 5}, {18.5, 8.5}, {15, 12}});
  Line(g.stroke, 19, 15.5, 5.5, 15.5);
  Polyline(g.stroke, {{9, 12}, {5.5, 15.5}, {9, 19}});
  return g;
}

Glyph Menu() {
  Glyph g;
  Line(g.stroke, 6.5, 7.5, 17.5, 7.5);
  Line(g.stroke, 6.5, 12.5, 17.5, 12.5);
  Line(g.stroke, 6.5, 17.5, 17.5, 17.5);
  return g;
}

Glyph FolderOpen() {
  Glyph g;
  Polyline(g.stroke, {{3.5, 17.5}, {3.5, 5.5}, {4.5, 4.5}, {9, 4.5}, {11, 6.5}, {17.5, 6.5}, {18.5, 7.5}, {18.5, 9.5}});
  QPainterPath front;
  front.moveTo(3.5, 18.5);
  front.lineTo(6.5, 10.5);
  front.lineTo(21, 10.5);
  front.lineTo(18, 18.5);
  front.closeSubpath();
  g.stroke.addPath(front);
  return g;
}

Glyph Copy() {
  Glyph g;
  g.stroke.addRoundedRect(QRectF(4, 8.5, 11.5, 11.5), 2, 2);
  QPainterPath back;
  back.moveTo(8.5, 8.5);
  back.lineTo(8.5, 5.5);
  back.quadTo(8.5, 4, 10, 4);
  back.lineTo(18.5, 4);
  back.quadTo(20, 4, 20, 5.5);
  back.lineTo(20, 14);
  back.quadTo(20, 15.5, 18.5, 15.5);
  back.lineTo(15.5, 15.5);
  g.stroke.addPath(back);
  return g;
}

// A closed folder with an arrow into it: the picture's place in the file manager.
Glyph ShowInFolder() {
  Glyph g;
  QPainterPath folder;
  folder.moveTo(3.5, 17.5);
  folder.lineTo(3.5, 6);
  folder.quadTo(3.5, 5, 4.5, 5);
  folder.lineTo(9, 5);
  folder.lineTo(11, 7);
  folder.lineTo(19.5, 7);
  folder.quadTo(20.5, 7, 20.5, 8);
  folder.lineTo(20.5, 17.5);
  folder.quadTo(20.5, 18.5, 19.5, 18.5);
  folder.lineTo(4.5, 18.5);
  folder.quadTo(3.5, 18.5, 3.5, 17.5);
  g.stroke.addPath(folder);
  Line(g.stroke, 8.5, 12.75, 15, 12.75);
  Polyline(g.stroke, {{12.25, 10}, {15, 12.75}, {12.25, 15.5}});
  return g;
}

Glyph Printer() {
  Glyph g;
  QPainterPath body;
  body.moveTo(7, 16.5);
  body.lineTo(5, 16.5);
  body.quadTo(3.5, 16.5, 3.5, 15);
  body.lineTo(3.5, 10);
  body.quadTo(3.5, 8.5, 5, 8.5);
  body.lineTo(19, 8.5);
  body.quadTo(20.5, 8.5, 20.5, 10);
  body.lineTo(20.5, 15);
  body.quadTo(20.5, 16.5, 19, 16.5);
  body.lineTo(17, 16.5);
  g.stroke.addPath(body);
  Polyline(g.stroke, {{7, 8.5}, {7, 3.5}, {17, 3.5}, {17, 8.5}});
  g.stroke.addRect(QRectF(7, 13.5, 10, 7));
  Dot(g.fill, 17.25, 11.5, 1);
  return g;
}

// An arrow down into a tray.
Glyph SaveAs() {
  Glyph g;
  Line(g.stroke, 12, 3.5, 12, 14);
  Polyline(g.stroke, {{7.5, 9.5}, {12, 14}, {16.5, 9.5}});
  Polyline(g.stroke, {{4, 14.5}, {4, 18.5}, {5.5, 20}, {18.5, 20}, {20, 18.5}, {20, 14.5}});
  return g;
}

// A screen showing a landscape.
Glyph Wallpaper() {
  Glyph g;
  g.stroke.addRoundedRect(QRectF(3, 3.5, 18, 13), 2, 2);
  Line(g.stroke, 12, 16.5, 12, 20);
  Line(g.stroke, 8.5, 20, 15.5, 20);
  Polyline(g.stroke, {{6.5, 13.5}, {10, 10}, {12.5, 12.5}, {14.5, 10.5}, {17.5, 13.5}});
  Dot(g.fill, 15.75, 7, 1.15);
  return g;
}

Glyph FullScreen() {
  Glyph g;
  Polyline(g.stroke, {{4, 9}, {4, 4}, {9, 4}});
  Polyline(g.stroke, {{15, 4}, {20, 4}, {20, 9}});
  Polyline(g.stroke, {{20, 15}, {20, 20}, {15, 20}});
  Polyline(g.stroke, {{9, 20}, {4, 20}, {4, 15}});
  return g;
}

Glyph Tick() {
  Glyph g;
  Polyline(g.stroke, {{5.5, 12.5}, {10, 17}, {18.5, 7.5}});
  return g;
}

// Caption glyphs sit on a 10-unit box centred in the 24 grid (7 to 17).
Glyph CaptionClose() {
  Glyph g;
  Line(g.stroke, 7.5, 7.5, 16.5, 16.5);
  Line(g.stroke, 16.5, 7.5, 7.5, 16.5);
  return g;
}
Glyph CaptionMax() {
  Glyph g;
  g.stroke.addRoundedRect(QRectF(7.5, 7.5, 9, 9), 1, 1);
  return g;
}
Glyph CaptionRestore() {
  Glyph g;
  g.stroke.addRoundedRect(QRectF(7.5, 9.5, 7, 7), 1, 1);
  Polyline(g.stroke, {{9.5, 7.5}, {15.5, 7.5}, {16.5, 8.5}, {16.5, 14.5}});
  return g;
}
Glyph CaptionMin() {
  Glyph g;
  Line(g.stroke, 7, 12.5, 17, 12.5);
  return g;
}
Glyph CaptionFullScreen() {
  Glyph g;
  Polyline(g.stroke, {{6.5, 10}, {6.5, 6.5}, {10, 6.5}});
  Polyline(g.stroke, {{14, 6.5}, {17.5, 6.5}, {17.5, 10}});
  Polyline(g.stroke, {{17.5, 14}, {17.5, 17.5}, {14, 17.5}});
  Polyline(g.stroke, {{10, 17.5}, {6.5, 17.5}, {6.5, 14}});
  return g;
}

// Draws a glyph with its 24-unit grid at origin, in logical units.
void DrawGlyph(QPainter& p, const Glyph& g, QPointF origin, const QColor& color, qreal stroke = kStroke) {
  p.save();
  p.translate(origin);
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(g.stroke);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(g.fill);
  p.restore();
}

QColor Faded(QColor c, qreal opacity) {
  c.setAlphaF(c.alphaF() * opacity);
  return c;
}

// A transparent picture of logical size w x h at scale, painted by draw in logical units.
QImage Paint(int w, int h, int scale, const std::function<void(QPainter&)>& draw) {
  QImage image(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.scale(scale, scale);
  draw(p);
  p.end();
  return image;
}

bool g_failed = false;

void Save(const QString& folder, const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
  for (int scale : {1, 2}) {
    const QString file = folder + (scale == 1 ? name : QString(name).replace(".png", "@2x.png"));
    if (!Paint(w, h, scale, draw).save(file, "PNG")) {
      std::fprintf(stderr, "vistra-skin-gen: cannot write %s\n", qPrintable(file));
      g_failed = true;
    }
  }
}

void HoverPlate(QPainter& p, const QRectF& r, const QColor& color, qreal radius = 6) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(r, radius, radius);
  p.restore();
}

// "toolbar.png": one 52 x 34 cell per sprite column; rows normal, hot, disabled.
void Toolbar(const QString& folder) {
  constexpr int kCellW = 52, kCellH = 34;
  const Glyph glyphs[] = {
      ActualSize(),   // 0: 100 %
      Magnifier(true),   // 1: zoom in
      Magnifier(false),  // 2: zoom out
      Arrow(true),       // 3: previous
      Arrow(false),      // 4: next
      Rotate(false),     // 5: rotate counter-clockwise
      Rotate(true),      // 6: rotate clockwise
      Trash(),           // 7: delete
      Resize(),          // 8: resize and save a copy
      Effects(),         // 9: enhancement effects
      Info(),            // 10: information
      MapPin(),          // 11: map
      FitWindow(),       // 12: fit to the window
      Convert(),         // 13: convert the format
  };
  const int columns = int(std::size(glyphs));
  Save(folder, "toolbar.png", columns * kCellW, 3 * kCellH, [&](QPainter& p) {
    for (int c = 0; c < columns; ++c) {
      const QPointF cell(c * kCellW, 0);
      const QPointF icon = cell + QPointF((kCellW - 24) / 2, (kCellH - 24) / 2);
      DrawGlyph(p, glyphs[c], icon, kInk);
      HoverPlate(p, QRectF(cell + QPointF(6, kCellH + 1), QSizeF(kCellW - 12, kCellH - 2)), kPlate);
      DrawGlyph(p, glyphs[c], icon + QPointF(0, kCellH), kInkHot);
      DrawGlyph(p, glyphs[c], icon + QPointF(0, 2 * kCellH), Faded(kInk, kDisabledOpacity));
    }
  });
}

// "wnd_menu.png": four 30 x 30 frames: normal, hover, pressed or open, disabled.
void MenuButton(const QString& folder) {
  const Glyph glyph = Menu();
  Save(folder, "wnd_menu.png", 4 * 30, 30, [&](QPainter& p) {
    const QPointF icon(3, 3);
    DrawGlyph(p, glyph, icon, kInk, kStripStroke);
    HoverPlate(p, QRectF(31, 1, 28, 28), kPlate);
    DrawGlyph(p, glyph, icon + QPointF(30, 0), kInkHot, kStripStroke);
    HoverPlate(p, QRectF(61, 1, 28, 28), kPlatePressed);
    DrawGlyph(p, glyph, icon + QPointF(60, 0), kAccent, kStripStroke);
    DrawGlyph(p, glyph, icon + QPointF(90, 0), Faded(kInk, kDisabledOpacity), kStripStroke);
  });
}

// Caption buttons: three 30 x 30 frames (normal, hover, pressed); close turns red under the pointer.
void CaptionButton(const QString& folder, const QString& name, const Glyph& glyph, bool close) {
  Save(folder, name, 3 * 30, 30, [&](QPainter& p) {
    const QPointF icon(3, 3);
    DrawGlyph(p, glyph, icon, kInk, kStripStroke);
    for (int f = 1; f <= 2; ++f) {
      const QRectF frame(30 * f, 0, 30, 30);
      if (close) {
        p.fillRect(frame, f == 1 ? kCloseRed : kCloseRed.darker(115));
        DrawGlyph(p, glyph, icon + QPointF(30 * f, 0), Qt::white, kStripStroke);
      } else {
        p.fillRect(frame, f == 1 ? kPlate : kPlatePressed);
        DrawGlyph(p, glyph, icon + QPointF(30 * f, 0), kInkHot, kStripStroke);
      }
    }
  });
}

// The mark: an accent tile with a white landscape (two hills and a sun), size s at (x, y).
void LogoMark(QPainter& p, qreal x, qreal y, qreal s) {
  p.save();
  p.translate(x, y);
  p.scale(s / 24.0, s / 24.0);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(QRectF(0, 0, 24, 24), 6, 6);
  QPainterPath hills;
  hills.moveTo(4, 18.5);
  hills.lineTo(9.5, 11);
  hills.lineTo(13.2, 15.8);
  hills.lineTo(15.5, 13.2);
  hills.lineTo(20, 18.5);
  hills.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(hills);
  p.drawEllipse(QPointF(16.5, 7.5), 2.25, 2.25);
  p.restore();
}

QFont WordmarkFont(qreal pixel_size) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(int(pixel_size));
  font.setWeight(QFont::DemiBold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

void Logos(const QString& folder) {
  Save(folder, "logo_desc.png", 90, 30, [](QPainter& p) {
    LogoMark(p, 2, 5, 20);  // where logo-mini.png has it, so the mark stays put on a switch
    p.setFont(WordmarkFont(15));
    p.setPen(kInk);
    p.drawText(QRectF(28, 0, 62, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vistra"));
  });
  Save(folder, "logo-mini.png", 24, 30, [](QPainter& p) { LogoMark(p, 2, 5, 20); });
}

// "loading.png": twelve 36 x 36 frames of an accent arc turning over a light ring.
void Loading(const QString& folder) {
  constexpr int kSide = 36, kFrames = 12;
  Save(folder, "loading.png", kSide * kFrames, kSide, [](QPainter& p) {
    for (int f = 0; f < kFrames; ++f) {
      const QRectF ring(f * kSide + 7, 7, kSide - 14, kSide - 14);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(0xE4, 0xE4, 0xE4), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawEllipse(ring);
      p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawArc(ring, int((90 - f * 30) * 16), int(-100 * 16));
    }
  });
}

// "turn_page_indicator.png": the previous-picture arrow, a white chevron on a dark translucent
// disc; the top and bottom 5 rows stay clear because the view stretches them.
void TurnPage(const QString& folder) {
  Save(folder, "turn_page_indicator.png", 64, 100, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(QPointF(32, 50), 22, 22);
    QPainterPath chevron;
    Polyline(chevron, {{35.5, 40}, {25.5, 50}, {35.5, 60}});
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
  });
}

// "not_exist_bg.png": the plate under the view's white tip texts.
void TipPlate(const QString& folder) {
  Save(folder, "not_exist_bg.png", 180, 50, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x21, 0x24, 200));
    p.drawRoundedRect(QRectF(0, 0, 180, 50), 10, 10);
  });
}

// "home_slogan.png": the welcome picture, a framed landscape in quiet grey lines.
void Slogan(const QString& folder) {
  Save(folder, "home_slogan.png", 200, 120, [](QPainter& p) {
    const QColor line(0xC4, 0xC0, 0xBF);
    p.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(40, 11, 120, 96), 12, 12);
    QPainterPath hills;
    Polyline(hills, {{52, 91}, {82, 57}, {104, 81}, {116, 68}, {148, 91}});
    p.drawPath(hills);
    p.drawEllipse(QPointF(124, 40), 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(Faded(kAccent, 0.9));
    p.drawEllipse(QPointF(124, 40), 4, 4);
  });
}

// "home_open.png": three frames of the accent open button (normal, hover, pressed), a white
// open-folder glyph in the middle.
void OpenButton(const QString& folder) {
  constexpr int kW = 186, kH = 44;
  const Glyph glyph = FolderOpen();
  Save(folder, "home_open.png", 3 * kW, kH, [&](QPainter& p) {
    const QColor fills[3] = {kAccent, kAccent.lighter(110), kAccent.darker(115)};
    for (int f = 0; f < 3; ++f) {
      p.setPen(Qt::NoPen);
      p.setBrush(fills[f]);
      p.drawRoundedRect(QRectF(f * kW + 1, 1, kW - 2, kH - 2), 8, 8);
      DrawGlyph(p, glyph, QPointF(f * kW + (kW - 24) / 2.0, (kH - 24) / 2.0), Qt::white, 2);
    }
  });
}

// The menus' icon sheets, 20 x 20 cells with the 24-unit grid scaled into them:
// "images/icon.png" and "images/disable_icon.png" hold the context menu's entries (open, copy,
// delete, show in folder, print, save as, fit / actual size, wallpaper, information, full screen);
// "images/icon1.png" a blank cell and the check mark. The list draws a disabled entry, caption and
// icon alike, at 38 %: the disabled sheet is in full ink so that its icons end as light as the
// captions beside them instead of fading twice.
void MenuIcons(const QString& folder) {
  constexpr int kCell = 20;
  constexpr qreal kScale = kCell / 24.0;
  // 1.5 px at 1x once scaled.
  constexpr qreal kIconStroke = 1.5 / kScale;
  const Glyph sheet[] = {FolderOpen(), Copy(),  Trash(),     ShowInFolder(), Printer(),
                         SaveAs(),     FitWindow(), Wallpaper(), Info(),     FullScreen()};
  const int cells = int(std::size(sheet));
  auto draw_sheet = [&](const QColor& color) {
    return [&, color](QPainter& p) {
      for (int i = 0; i < cells; ++i) {
        p.save();
        p.translate(i * kCell, 0);
        p.scale(kScale, kScale);
        DrawGlyph(p, sheet[i], QPointF(0, 0), color, kIconStroke);
        p.restore();
      }
    };
  };
  Save(folder, "images/icon.png", cells * kCell, kCell, draw_sheet(kInk));
  Save(folder, "images/disable_icon.png", cells * kCell, kCell, draw_sheet(kInk));
  Save(folder, "images/icon1.png", 2 * kCell, kCell, [&](QPainter& p) {
    p.translate(kCell, 0);
    p.scale(kScale, kScale);
    DrawGlyph(p, Tick(), QPointF(0, 0), kAccent, 2.0 / kScale);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vistra-skin-gen OUTPUT_FOLDER\n");
    return 2;
  }
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + "/";
  if (!QDir().mkpath(folder + "images")) {
    std::fprintf(stderr, "vistra-skin-gen: cannot make %s\n", argv[1]);
    return 1;
  }
  Toolbar(folder);
  MenuButton(folder);
  CaptionButton(folder, "caption_close.png", CaptionClose(), true);
  CaptionButton(folder, "caption_max.png", CaptionMax(), false);
  CaptionButton(folder, "caption_restore.png", CaptionRestore(), false);
  CaptionButton(folder, "caption_min.png", CaptionMin(), false);
  CaptionButton(folder, "caption_fullscreen.png", CaptionFullScreen(), false);
  Logos(folder);
  Loading(folder);
  TurnPage(folder);
  TipPlate(folder);
  Slogan(folder);
  OpenButton(folder);
  MenuIcons(folder);
  return g_failed ? 1 : 0;
}
