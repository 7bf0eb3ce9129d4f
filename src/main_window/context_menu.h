#pragma once
// The image view's context menu: open, copy, delete, show in folder, print, save as, the zoom
// toggle, full screen, wallpaper and image information, each enabled by what the current picture
// allows. The choice goes to the view as WM_CONTEXT_MENU_DONE.
#include "main_window/menu_popup.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

class CContextMenu : public CMenuPopup {
 public:
  static constexpr QSize kSize{260, 366};
  static constexpr const char* kIconFile = "images/icon.png";
  static constexpr const char* kDisabledIconFile = "images/disable_icon.png";
  static constexpr int kEntryHeight = 36;
  static constexpr int kLastEntryHeight = 40;

  // What the entries depend on.
  struct State {
    bool loaded = false;   // the current-image holder has a decoded picture
    bool exists = false;   // the current path names an existing file
    bool zoom_toggle = false;  // set: the toolbar's toggle now leads to actual size
  };
  // The state of the current-image holder and the configuration.
  static State CurrentState();

  // owner: the image view's message window, told of the choice.
  explicit CContextMenu(HWND owner);
  ~CContextMenu() override;

  // Shows the menu at a screen point; view is the window it was opened over. The state is taken
  // now, as the entries are built.
  bool Show(QWidget* view, const QPoint& point);
  bool Show(QWidget* view, const QPoint& point, const State& state);
  // The menu's screen rectangle for a point, the bottom of the owner's window and the work area.
  static QRect Place(const QPoint& point, int owner_bottom, const QRect& work);
  // The image view's factory.
  static std::unique_ptr<QObject> Open(QWidget* view, HWND notify, const QPoint& point);

  const QRect& Placed() const { return placed_; }

 protected:
  void SetupEntries() override;
  int CommandAt(int index) const override;

 private:
  State state_;
  QRect placed_;
};
