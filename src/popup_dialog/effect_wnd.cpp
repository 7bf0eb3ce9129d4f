#include "popup_dialog/effect_wnd.h"

#include "basic_lib/message_window.h"
#include "ui_toolkit/markup_style.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace {

struct Choice {
  const char* name;
  int mode;
};
constexpr Choice kChoices[] = {{"brighter", 1}, {"colorful", 2}, {"hd", 3}};

constexpr int kGlyphSize = 32;

// The line glyph of a choice on a 32-pixel cell, drawn from paths at the given pixel ratio.
QPixmap Glyph(const QString& name, const QColor& color, qreal ratio) {
  QPixmap pixmap(QSize(kGlyphSize, kGlyphSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QPointF c(16, 16);
  if (name == QLatin1String("brighter")) {
    // A sun: a disc and eight rays.
    p.drawEllipse(c, 5.5, 5.5);
    for (int i = 0; i < 8; ++i) {
      const double a = i * std::numbers::pi / 4;
      const QPointF d(std::cos(a), std::sin(a));
      p.drawLine(c + d * 9.0, c + d * 12.0);
    }
  } else if (name == QLatin1String("colorful")) {
    // Three overlapping circles, the primaries' diagram.
    const double r = 6.5;
    p.drawEllipse(c + QPointF(0, -4), r, r);
    p.drawEllipse(c + QPointF(-4.5, 3.5), r, r);
    p.drawEllipse(c + QPointF(4.5, 3.5), r, r);
  } else {
    // A diamond with a facet line: a sharp detail.
    QPainterPath gem;
    gem.moveTo(6, 12);
    gem.lineTo(11, 6);
    gem.lineTo(21, 6);
    gem.lineTo(26, 12);
    gem.lineTo(16, 26);
    gem.closeSubpath();
    p.drawPath(gem);
    p.drawLine(QPointF(6, 12), QPointF(26, 12));
    p.drawLine(QPointF(12.5, 12), QPointF(16, 26));
    p.drawLine(QPointF(19.5, 12), QPointF(16, 26));
  }
  return pixmap;
}

QIcon ChoiceIcon(const QString& name) {
  QIcon icon;
  for (qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(Glyph(name, ui_toolkit::kGlyph, ratio), QIcon::Normal, QIcon::Off);
    icon.addPixmap(Glyph(name, ui_toolkit::kText, ratio), QIcon::Active, QIcon::Off);
  }
  return icon;
}

}  // namespace

CEffectWnd::CEffectWnd(HWND owner)
    : CMarkupWindow(QStringLiteral("effect.xml"), QStringLiteral("CEffectWnd")), owner_(owner) {}

CEffectWnd::~CEffectWnd() {
  // Going away is not a dismissal the owner has to hear about.
  ready_ = 0;
}

bool CEffectWnd::Show(QWidget* parent, const QRect& anchor) {
  if (!Create(parent, Qt::Popup)) return false;
  QWidget* window = GetWindow();
  window->installEventFilter(this);
  window->move(anchor.topLeft() - QPoint(kOffsetLeft, kOffsetUp));
  window->show();
  window->activateWindow();
  window->raise();
  // The window itself takes the focus: a ring on the first choice would read as a choice made.
  window->setFocus(Qt::PopupFocusReason);
  return true;
}

std::unique_ptr<QWidget> CEffectWnd::CreateForToolbar(QWidget* parent, const QRect& anchor, HWND toolbar) {
  auto* wnd = new CEffectWnd(toolbar);
  if (!wnd->Show(parent, anchor)) {
    delete wnd;
    return nullptr;
  }
  QWidget* window = wnd->GetWindow();
  // The window belongs to the toolbar now: when it goes, its CEffectWnd goes with it.
  QObject::connect(window, &QObject::destroyed, [wnd] {
    wnd->ForgetWindow();
    delete wnd;
  });
  return std::unique_ptr<QWidget>(window);
}

void CEffectWnd::DecorateChoices() {
  for (const Choice& choice : kChoices) {
    const QString name = QString::fromLatin1(choice.name);
    QWidget* control = FindControl(name);
    if (!control) continue;
    control->setProperty("tag", choice.mode);
    if (auto* button = qobject_cast<QToolButton*>(control)) {
      button->setIcon(ChoiceIcon(name));
      button->setIconSize(QSize(kGlyphSize, kGlyphSize));
    }
  }
}

void CEffectWnd::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    DecorateChoices();
    ready_ = 1;
    return;
  }
  if (name == QLatin1String(ui_toolkit::kClick)) {
    QWidget* control = FindControl(sender);
    Post(control ? control->property("tag").toInt() : 0);
  }
}

void CEffectWnd::Close() {
  if (QWidget* window = GetWindow()) window->hide();
}

bool CEffectWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GetWindow()) {
    // Out of sight, whether dismissed or after a choice, the pop-up has lost the focus.
    if (event->type() == QEvent::Hide && ready_) Post(0);
    if (event->type() == QEvent::WindowDeactivate && GetWindow()->isVisible()) GetWindow()->hide();
  }
  return CMarkupWindow::eventFilter(watched, event);
}

void CEffectWnd::Post(int mode) const { PostMessageW(owner_, WM_EFFECT_CHOSEN, WPARAM(mode), 0); }
