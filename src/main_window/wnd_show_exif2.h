#pragma once
// The floating information window beside the toolbar's information button: the current file's
// name, type, size and dates and the photo values of its metadata record, refilled whenever the
// view shows another file. It keeps no data of its own: every refresh recomputes every text.
#include "basic_lib/win_types.h"
#include "browse/ui_event.h"
#include "image/image_metadata.h"
#include "ui_toolkit/markup_window.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QDateTime;
class QLabel;

// The texts the window shows, one function per display rule.
namespace image_info {

// The date taken: six numbers separated by spaces, colons or hyphens as "YYYY-MM-DD hh:mm:ss";
// any other shape as stored.
QString FormatDateTaken(const QString& stored);
// A byte count in the shell's short form: "532 bytes", "7.77 KB", "868 KB", "1.23 MB" (three
// significant digits, cut rather than rounded).
QString FormatByteSize(std::int64_t bytes);
// "YYYY-MM-DD hh:mm:ss" in local time; empty for an invalid time or the epoch itself.
QString FormatFileTime(const QDateTime& time);
// An entry of a "/"-separated choice list of section "EXIF" picked by the stored number.
enum class Choice { Metering = 80, Flash = 81, WhiteBalance = 82, ExposureProgram = 83 };
QString ChoiceText(Choice list, const QString& stored);
QString ChoiceText(const QString& entries, Choice list, const QString& stored);

}  // namespace image_info

class WndShowExif2 : public QWidget, public CUIEventObserver {
 public:
  // The window's width beyond the button's left edge it stands at.
  static constexpr int kLeftOfButton = 290;

  // main_window receives the close command (WM_COMMAND 20000, posted) from the close control.
  explicit WndShowExif2(QWidget* owner = nullptr, HWND main_window = 0);
  ~WndShowExif2() override;

  // The toolbar's factory calls: create at the information button's screen rectangle and show;
  // move to the button's new rectangle after the toolbar moved. Place takes any window the first
  // made (and nothing else).
  static std::unique_ptr<QWidget> Open(QWidget* owner, const QRect& button, HWND main_window);
  static void Place(QWidget* window, const QRect& button);

  // Where the window of height h stands for the button's screen rectangle: its left edge
  // kLeftOfButton pixels left of the button's, above the button when the toolbar is docked at the
  // bottom ("toolbar_dock" 1), else below it.
  static QPoint Position(const QRect& button, int height, int toolbar_dock);
  void PlaceAt(const QRect& button);

  // Recomputes every label from the current file and the current picture's metadata.
  void Refresh();
  // The same from explicit inputs (path empty: no file).
  void Fill(const QString& path, const ImageMetadata& metadata, SIZE upright_size, bool decoded);

  void OnUIEvent(const CUIEventParam* event) override;

  // A label's value, by control name, also when only part of it fits ("" for an unknown name).
  QString LabelText(const QString& name) const;
  CMarkupWindow& Panel() { return panel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class CPanel : public CMarkupWindow {
   public:
    explicit CPanel(WndShowExif2* owner);
    void Notify(const QString& name, const QString& sender) override;

   private:
    WndShowExif2* owner_;
  };

  void RequestClose();
  void SetValue(const QString& name, const QString& text);
  static void Elide(QLabel* label);

  CPanel panel_;
  HWND main_window_ = 0;
};
