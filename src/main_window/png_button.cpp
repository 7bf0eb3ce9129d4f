/*
 * Draws one of three side-by-side frames of a skin picture, chosen from the pressed and hover
 * state. Enter and leave events flip the hover flag and repaint, and SetImage reloads only when
 * the file name changes.
 */
#include "main_window/png_button.h"

#include <QPainter>

CPngButton::CPngButton(int id, QWidget* parent) : QAbstractButton(parent), id_(id) {
  setFixedSize(kSize, kSize);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void CPngButton::SetImage(const QString& file_name) {
  if (file_name == image_) return;
  image_ = file_name;
  picture_.Clear();
  picture_.Load(file_name);
  update();
}

int CPngButton::CurrentFrame() const {
  if (isDown()) return 2;
  return hover_ ? 1 : 0;
}

void CPngButton::paintEvent(QPaintEvent*) {
  if (picture_.IsEmpty()) return;
  QPainter painter(this);
  const int frame = CurrentFrame();
  // The frame index picks a kSize-wide column of the source, so the pressed frame (2) is read from
  // x 60 to 90.
  picture_.Draw(painter, QRectF(0, 0, kSize, kSize), QRectF(frame * kSize, 0, kSize, kSize));
}

void CPngButton::enterEvent(QEnterEvent* e) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void CPngButton::leaveEvent(QEvent* e) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}
