/*
 * Holds the parts of the main window's title and composes them into one string for the title label
 * and the window caption. SetPosition, SetFileName and SetExtraText only store their part.
 * SetImageSize, SetZoom and the current-image notices store their part and then call UpdateTitle.
 * UpdateTitle first tells the main window of a new label width, then sets the text.
 */
#include "wnd_main_toolbar/window_title.h"

#include "app/language.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <cmath>

namespace {

QString TitleString(int key) { return GetLanguageString(QStringLiteral("TITLE"), key); }

// The first count characters, without cutting a character that takes two UTF-16 units in half.
QString HeadOf(const QString& text, int count) {
  // Example: with count 10 and unit 9 being the first half of a two-unit character, count becomes
  // 11 so both halves stay; a count of 0 or one past the end is left alone.
  if (count < text.size() && count > 0 && text.at(count - 1).isHighSurrogate()) ++count;
  return text.left(count);
}

}  // namespace

CMainWindowTitle& CMainWindowTitle::Instance() {
  static CMainWindowTitle title;
  return title;
}

// Read once here; it becomes the caption whenever the composed title is empty.
CMainWindowTitle::CMainWindowTitle() : app_name_(GetLanguageString(QStringLiteral("app"), QStringLiteral("NAME"))) {}

void CMainWindowTitle::SetTarget(HWND main_window, QLabel* label, QWidget* window) {
  main_window_ = main_window;
  label_ = label;
  window_ = window;
}

void CMainWindowTitle::SetPosition(int index, int count) {
  // Example: index 4 and count 12 give TITLE 40, then "5/12", then TITLE 41.
  position_text_ = TitleString(40) + QString::number(index + 1) + QLatin1Char('/') + QString::number(count) + TitleString(41);
}

void CMainWindowTitle::SetImageSize(int width, int height) {
  width_ = width;
  height_ = height;
  UpdateTitle();
}

void CMainWindowTitle::SetZoom(double ratio) {
  // Example: ratio 0.755 gives 75.5, truncated to 75; NaN, infinity or a magnitude of 2e9 or more
  // become 0 instead of going through the int cast.
  const double percent = std::trunc(ratio * 100.0);
  zoom_percent_ = std::isfinite(percent) && std::fabs(percent) < 2e9 ? int(percent) : 0;
  UpdateTitle();
}

void CMainWindowTitle::OnCurrentImageOpened(const QString& path, const ImageMetadata&, SIZE size) {
  file_name_ = paths::FileName(path);
  SetImageSize(size.cx, size.cy);
}

void CMainWindowTitle::OnCurrentImageSizeChanged(SIZE size) { SetImageSize(size.cx, size.cy); }

bool CMainWindowTitle::IsChineseInterface() {
  const QString file = CurrentLanguageFile();
  return file.compare(QStringLiteral("cn_simp.ini"), Qt::CaseInsensitive) == 0 ||
         file.compare(QStringLiteral("cn_trad.ini"), Qt::CaseInsensitive) == 0;
}

QString CMainWindowTitle::SizeText(std::int64_t pixels, bool chinese) {
  constexpr std::int64_t kMillion = 1000000;
  constexpr std::int64_t kTenMillion = 10000000;
  // Other languages: 1,000,000 pixels or fewer give nothing; 12,345,678 gives "12M " followed by
  // TITLE 10.
  if (!chinese) {
    if (pixels <= kMillion) return QString();
    return QString::number(pixels / kMillion) + QStringLiteral("M ") + TitleString(10);
  }
  if (pixels >= kMillion && pixels < kTenMillion) return TitleString(13) + QString::number(pixels / kMillion) + TitleString(12);
  // From ten million on: 25,000,000 gives "2", TITLE 11, "5", TITLE 12; 20,300,000 has no whole
  // remaining million, so it gives "2" and TITLE 10; under one million tens is 0 and the result is
  // empty.
  const std::int64_t tens = pixels / kTenMillion;
  if (tens == 0) return QString();
  const std::int64_t millions = (pixels % kTenMillion) / kMillion;
  if (millions != 0) return QString::number(tens) + TitleString(11) + QString::number(millions) + TitleString(12);
  return QString::number(tens) + TitleString(10);
}

QString CMainWindowTitle::ComposeTitle() const {
  if (file_name_.isEmpty()) return QString();
  // While the size is unknown, only the name and the position are shown, with no size or zoom.
  if (width_ == 0) return file_name_ + QStringLiteral(" - ") + position_text_;
  QString shown = file_name_;
  // Example: "holiday_photo.jpg" becomes "holiday_ph...jpg". The dot itself is dropped, and a name
  // without a dot keeps only its first ten characters and the ellipsis.
  if (file_name_.size() > 10) {
    const int dot = file_name_.lastIndexOf(QLatin1Char('.'));
    shown = HeadOf(file_name_, 10) + QStringLiteral("...") + (dot >= 0 ? file_name_.mid(dot + 1) : QString());
  }
  QString title = shown + QStringLiteral(" ( ") + QString::number(width_) + QLatin1Char('x') + QString::number(height_);
  // 64 bits: a picture's pixel count passes 2^31 long before its sides do.
  const QString size_text = SizeText(std::int64_t(width_) * height_, IsChineseInterface());
  if (!size_text.isEmpty()) title += QStringLiteral(" , ") + size_text;
  if (!extra_text_.isEmpty()) title += QStringLiteral(" , ") + extra_text_;
  title += QStringLiteral(" ) - ") + position_text_ + QLatin1Char(' ') + QString::number(zoom_percent_) + QLatin1Char('%');
  return title;
}

void CMainWindowTitle::PrepareFont(const QString& file_name) const {
  if (!label_) return;
  const QString sample = file_name + QStringLiteral(" ( 0123456789x , M ) - / %") + TitleString(10) + TitleString(11) +
                         TitleString(12) + TitleString(13) + TitleString(40) + TitleString(41);
  QFontMetrics(label_->font()).horizontalAdvance(sample);
}

void CMainWindowTitle::UpdateTitle() {
  const QString title = ComposeTitle();
  if (label_) {
    const int width = QFontMetrics(label_->font()).horizontalAdvance(title);
    // SendMessageW is synchronous, so the main window has handled the new width before the text
    // changes. An empty title measures 0 and sends nothing.
    if (width != 0 && width != label_->width()) SendMessageW(main_window_, WM_TITLE_WIDTH_CHANGED, WPARAM(width), 29);
    label_->setText(title);
  }
  if (window_) window_->setWindowTitle(title.isEmpty() ? app_name_ : title);
}
