#include "main_view/main_view_items.h"

#include "app/language.h"
#include "image/effect_mirror.h"
#include "main_view/wnd_main_image_view.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace main_view {

void CEffectFillCurrentAlpha::ApplyToPixel(FCObjImage&, int, int, BYTE* pixel) {
  SetAlphaPremultiplied(pixel, pixel[3] * percent_ / 100);
}

QFont ViewFont(int size, bool points) {
  QFont font = QApplication::font();
  if (points)
    font.setPointSize(size);
  else
    font.setPixelSize(size);
  return font;
}

namespace {

// Applies the fade to both densities of a picture.
void Fade(const widget_window::CSkinPicture& source, int percent, widget_window::CSkinPicture* target) {
  FCObjImage normal = const_cast<widget_window::CSkinPicture&>(source).Normal();
  FCObjImage doubled = const_cast<widget_window::CSkinPicture&>(source).DoubleSize();
  CEffectFillCurrentAlpha effect(percent);
  if (normal.IsValid()) RunEffect(normal, effect);
  if (doubled.IsValid()) RunEffect(doubled, effect);
  target->Set(normal, doubled);
}

}  // namespace

CTurnPageItem::CTurnPageItem(int id, WndMainImageView* view) : CWidgetItem(id), view_(view) {
  arrow_.Load(QStringLiteral("turn_page_indicator.png"), false);
  if (id == kItemNext) {
    FCEffectMirror mirror;
    if (arrow_.Normal().IsValid()) RunEffect(arrow_.Normal(), mirror);
    if (arrow_.DoubleSize().IsValid()) RunEffect(arrow_.DoubleSize(), mirror);
  }
  SetVisible(false);
}

void CTurnPageItem::StartFade(int step) {
  StopTimer();
  step_ = step;
  StartTimer(10);
}

void CTurnPageItem::OnMouseEnter() { StartFade(+10); }
void CTurnPageItem::OnMouseLeave() { StartFade(-10); }

void CTurnPageItem::OnTimer() {
  opacity_ = std::clamp(opacity_ + step_, 0, 100);
  if (opacity_ == 0 || opacity_ == 100) StopTimer();
  Fade(arrow_, opacity_, &faded_);
  if (view_) view_->InvalidateItem(this);
}

void CTurnPageItem::Draw(QPainter& painter) {
  if (opacity_ == 0 || faded_.IsEmpty()) return;
  const int w = Width();
  const int ih = Height();
  const int ph = faded_.Height();
  const int edge = std::min(5, ph / 2);
  const int middle = ph - 2 * edge;
  const int top = (ih - middle) / 2;
  faded_.Draw(painter, QRectF(0, top, w, middle), QRectF(0, edge, faded_.Width(), middle));
  if (top > 0) faded_.Draw(painter, QRectF(0, 0, w, top), QRectF(0, 0, faded_.Width(), edge));
  const int bottom = top + middle;
  if (bottom < ih) faded_.Draw(painter, QRectF(0, bottom, w, ih - bottom), QRectF(0, ph - edge, faded_.Width(), edge));
}

CLoadingGifItem::CLoadingGifItem(WndMainImageView* view) : CWidgetItem(kItemLoading), view_(view) {
  strip_.Load(QStringLiteral("loading.png"));
  SetEnabled(false);
  StartTimer(100);
}

int CLoadingGifItem::FrameCount() const {
  const int side = strip_.Height();
  return side > 0 ? std::max(1, strip_.Width() / side) : 0;
}

void CLoadingGifItem::OnTimer() {
  const int count = FrameCount();
  frame_ = count > 0 ? (frame_ + 1) % count : 0;
  if (view_) view_->InvalidateItem(this);
}

QRect CLoadingGifItem::FrameRect() const {
  const int side = strip_.Height();
  if (side <= 0) return QRect();
  int w = side;
  int h = side;
  if (Width() < w || Height() < h) {
    const double scale = std::min(double(Width()) / side, double(Height()) / side);
    w = std::max(1, int(side * scale));
    h = w;
  }
  return QRect((Width() - w) / 2, (Height() - h) / 2, w, h);
}

void CLoadingGifItem::Draw(QPainter& painter) {
  const QRect target = FrameRect();
  if (target.isEmpty()) return;
  const int side = strip_.Height();
  strip_.Draw(painter, target, QRectF(frame_ * side, 0, side, side));
}

CLoadErrorItem::CLoadErrorItem(int id, QString file_name)
    : CWidgetItem(id),
      font_(ViewFont(12, true)),
      file_name_(std::move(file_name)),
      error_(GetLanguageString(QStringLiteral("app"), QStringLiteral("LOAD_IMAGE_ERROR_TIP"))) {
  SetEnabled(false);
}

void CLoadErrorItem::Draw(QPainter& painter) {
  painter.save();
  painter.setFont(font_);
  painter.setPen(QColor(0x69, 0x69, 0x69));
  const int half = Height() / 2;
  // One line each; a name or text wider than the view is elided rather than clipped at both ends.
  const QFontMetrics metrics(font_);
  const int room = std::max(0, Width() - 32);
  painter.drawText(QRect(0, 0, Width(), half - 4), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                   metrics.elidedText(file_name_, Qt::ElideMiddle, room));
  painter.drawText(QRect(0, half + 4, Width(), Height() - half - 4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   metrics.elidedText(error_, Qt::ElideRight, room));
  painter.restore();
}

CTipItem::CTipItem(int id, const QString& tip) : CWidgetItem(id), tip_(tip) {
  plate_.Load(QStringLiteral("not_exist_bg.png"));
}

void CTipItem::Draw(QPainter& painter) {
  plate_.Draw(painter, QRectF(0, 0, Width(), Height()));
  painter.save();
  QFont font = ViewFont(18);
  // A longer translation shrinks to stay on the plate.
  while (font.pixelSize() > 10 && QFontMetrics(font).horizontalAdvance(tip_) > Width() - 16)
    font.setPixelSize(font.pixelSize() - 1);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, Width(), Height()), Qt::AlignCenter | Qt::TextSingleLine, tip_);
  painter.restore();
}

void CWelcomeOpenItem::Draw(QPainter& painter) {
  CWidgetItemBitmapButton::Draw(painter);
  if (caption_.isEmpty()) return;
  painter.save();
  QFont font = ViewFont(15);
  font.setWeight(QFont::DemiBold);
  while (font.pixelSize() > 10 && QFontMetrics(font).horizontalAdvance(caption_) > Width() - 24)
    font.setPixelSize(font.pixelSize() - 1);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, Width(), Height()), Qt::AlignCenter | Qt::TextSingleLine, caption_);
  painter.restore();
}

void CMainViewLayout::Layout(CWidgetWindow& window, WidgetItemList& items) {
  const RECT c = window.ClientRect();
  const int cw = c.right - c.left;
  const int ch = c.bottom - c.top;
  CWidgetItem* slogan = nullptr;
  for (auto& item : items)
    if (item->Id() == kItemWelcomeSlogan) slogan = item.get();
  for (auto& item : items) {
    switch (item->Id()) {
      case kItemPrevious:
        item->SetRect(RECT{c.left, c.top, c.left + arrow_width_, c.bottom});
        break;
      case kItemNext:
        item->SetRect(RECT{c.right - arrow_width_, c.top, c.right, c.bottom});
        break;
      case kItemLoadError:
      case kItemLoading:
        item->SetRect(c);
        break;
      case kItemWelcomeOpen:
        if (slogan) {
          const int sw = slogan->Width(), sh = slogan->Height();
          const int bw = item->Width(), bh = item->Height();
          const int g = (cw - sw) / 2, h = (ch - sh - 52) / 2;
          slogan->SetRect(RECT{g, h, g + sw, h + sh});
          item->SetRect(RECT{g + 7, h + sh + 87, g + 7 + bw, h + sh + 87 + bh});
        }
        break;
      case kItemNotExistTip:
      case kItemSavingTip: {
        const int x = (cw - 180) / 2, y = (ch - 50) / 2;
        item->SetRect(RECT{x, y, x + 180, y + 50});
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace main_view
