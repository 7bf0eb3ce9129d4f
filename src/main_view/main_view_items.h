#pragma once
// The items of the main image view: the turn-page arrows with their fade, the loading strip, the
// load-error text, the white tips on their dark plate and the welcome picture with its open button.
#include "image/effect_premultiple_alpha.h"
#include "widget_window/skin_picture.h"
#include "widget_window/timer_notify.h"
#include "widget_window/widget_item_image.h"
#include "widget_window/widget_layout.h"

#include <QFont>

class WndMainImageView;

namespace main_view {

// Item ids; there is no 104.
enum ItemId : int {
  kItemPrevious = 100,
  kItemNext = 101,
  kItemLoadError = 102,
  kItemLoading = 103,
  kItemWelcomeOpen = 105,
  kItemWelcomeSlogan = 106,
  kItemNotExistTip = 107,
  kItemSavingTip = 108,
};

// Scales each pixel's alpha to percent and premultiplies the colour by the new alpha.
class CEffectFillCurrentAlpha : public FCEffectPremultipleAlpha {
 public:
  explicit CEffectFillCurrentAlpha(int percent) : percent_(percent) {}
  void ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) override;

 private:
  int percent_;
};

// The view's fonts follow the system's user-interface font.
QFont ViewFont(int pixel_size, bool points = false);

// A turn-page arrow: invisible at rest, it fades in over ten 10 ms ticks while the pointer is over
// its strip and out again when it leaves.
class CTurnPageItem : public CWidgetItem, public FCTimerNotify {
 public:
  // The previous arrow shows the picture as drawn, the next one its mirror.
  CTurnPageItem(int id, WndMainImageView* view);
  int PictureWidth() const { return arrow_.Width(); }
  int Opacity() const { return opacity_; }
  int Step() const { return step_; }

  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnTimer() override;
  // Three bands: the arrow unscaled in the middle, its top and bottom five rows stretched to the
  // item's edges.
  void Draw(QPainter& painter) override;

 private:
  void StartFade(int step);

  widget_window::CSkinPicture arrow_;  // straight alpha
  widget_window::CSkinPicture faded_;  // premultiplied at the current opacity
  int opacity_ = 0;
  int step_ = 10;
  WndMainImageView* view_;
};

// The welcome screen's open button: the accent plate of "home_open.png" with its caption, from the
// language file, drawn over it so that one picture serves every language.
class CWelcomeOpenItem : public widget_window::CWidgetItemBitmapButton {
 public:
  CWelcomeOpenItem(int id, QString caption) : CWidgetItemBitmapButton(id), caption_(std::move(caption)) {}
  const QString& Caption() const { return caption_; }
  void Draw(QPainter& painter) override;

 private:
  QString caption_;
};

// The loading animation: a strip of square frames advanced every 100 ms.
class CLoadingGifItem : public CWidgetItem, public FCTimerNotify {
 public:
  explicit CLoadingGifItem(WndMainImageView* view);
  int FrameIndex() const { return frame_; }
  int FrameCount() const;
  void OnTimer() override;
  // The current frame centred, scaled down (never up) to fit.
  void Draw(QPainter& painter) override;
  // The logical rectangle the frame is drawn in, relative to the item.
  QRect FrameRect() const;

 private:
  widget_window::CSkinPicture strip_;
  int frame_ = 0;
  WndMainImageView* view_;
};

// The file exists but could not be decoded: its name over the error text.
class CLoadErrorItem : public CWidgetItem {
 public:
  CLoadErrorItem(int id, QString file_name);
  void Draw(QPainter& painter) override;
  const QString& ErrorText() const { return error_; }

 private:
  QFont font_;
  QString file_name_;
  QString error_;
};

// A short white text on a dark plate, 180 x 50, centred.
class CTipItem : public CWidgetItem {
 public:
  CTipItem(int id, const QString& tip);
  void Draw(QPainter& painter) override;
  const QString& Tip() const { return tip_; }

 private:
  widget_window::CSkinPicture plate_;
  QString tip_;
};

class CMainViewLayout : public CWidgetLayout {
 public:
  explicit CMainViewLayout(int arrow_width) : arrow_width_(arrow_width) {}
  void Layout(CWidgetWindow& window, WidgetItemList& items) override;

 private:
  int arrow_width_;
};

}  // namespace main_view
