#pragma once
// The main window's title: the file name, the picture's size, its pixel count in words, the place in
// the folder and the zoom, composed into the title label and the window caption.
#include "basic_lib/win_types.h"
#include "browse/folder_list_observers.h"
#include "image/current_image.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class QLabel;
class QWidget;

// Sent to the main window when the title needs another label width: wParam = the width, lParam =
// the label's height.
constexpr UINT WM_TITLE_WIDTH_CHANGED = 0x5220;

class CMainWindowTitle : public ITitlePosition, public ICurrentImageObserver {
 public:
  // The process-wide model, made on first use with the language's application name.
  static CMainWindowTitle& Instance();
  CMainWindowTitle();

  // Where the title goes: the main window's handle (for the width message), its title label and
  // the window whose caption follows the title. Any may be null.
  void SetTarget(HWND main_window, QLabel* label, QWidget* window);

  // ITitlePosition: "index + 1 / count" between the language's prefix and suffix; no update.
  void SetPosition(int index, int count) override;
  void SetImageSize(int width, int height);
  // ratio 1.0 is 100 %; the percent is truncated.
  void SetZoom(double ratio);
  void SetFileName(const QString& name) { file_name_ = name; }
  void SetExtraText(const QString& text) { extra_text_ = text; }
  void UpdateTitle();
  // Measures a title like the ones to come, so that the label's font is loaded and its digits shaped
  // while the picture is still being decoded rather than after.
  void PrepareFont(const QString& file_name) const;

  // ICurrentImageObserver
  void OnCurrentImageOpened(const QString& path, const ImageMetadata& metadata, SIZE size) override;
  void OnCurrentImageSizeChanged(SIZE size) override;

  // The composed title; empty while nothing is open.
  QString ComposeTitle() const;
  // The pixel count in words ("12M pixels"), empty for small pictures.
  static QString SizeText(std::int64_t pixels, bool chinese);
  static bool IsChineseInterface();

  const QString& AppName() const { return app_name_; }
  const QString& FileName() const { return file_name_; }
  const QString& PositionText() const { return position_text_; }
  int ZoomPercent() const { return zoom_percent_; }

 private:
  QString app_name_;
  QString file_name_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  QString position_text_;
  std::int32_t zoom_percent_ = 100;
  QString extra_text_;

  HWND main_window_ = 0;
  QPointer<QLabel> label_;
  QPointer<QWidget> window_;
};
