#pragma once
// A caption button of the title strip: a picture of three frames the button's size side by side
// (normal, hovered, pressed), clicked like any push button.
#include "widget_window/skin_picture.h"

#include <QAbstractButton>

class CPngButton : public QAbstractButton {
 public:
  static constexpr int kSize = 30;

  CPngButton(int id, QWidget* parent);

  int Id() const { return id_; }
  // Loads the skin picture; a missing one leaves the button blank but clickable.
  void SetImage(const QString& file_name);
  const QString& ImageName() const { return image_; }
  // 0 normal, 1 hovered, 2 pressed.
  int CurrentFrame() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  int id_;
  bool hover_ = false;
  QString image_;
  widget_window::CSkinPicture picture_;
};
