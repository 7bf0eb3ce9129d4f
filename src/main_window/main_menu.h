#pragma once
// The main menu, opened from the menu button of the title strip: open, default viewer, always on
// top, the mouse-wheel submenu, settings, feedback and about. Ticks follow the configuration and
// the main window; the choice goes to the menu button as WM_CONTEXT_MENU_DONE.
#include "main_window/menu_popup.h"

#include <QRect>
#include <QSize>
#include <QTimer>

#include <memory>

class CMainMenu : public CMenuPopup {
 public:
  static constexpr QSize kSize{238, 260};
  static constexpr int kSubmenuWidth = 144;
  static constexpr int kSubmenuTop = 113;
  static constexpr int kSubmenuBottom = 193;
  // The timer that hides the wheel submenu once the pointer has left it.
  static constexpr int kWheelTimerId = 2021;
  static constexpr int kWheelTimerMs = 100;
  // The check mark: the second 20 x 20 cell of the sheet; the first is blank and keeps the
  // captions of unticked entries in line with the ticked ones.
  static constexpr const char* kCheckFile = "images/icon1.png";
  static inline const QRect kCheckSource{20, 0, 20, 20};
  static inline const QRect kBlankSource{0, 0, 20, 20};
  static inline const QRect kCheckDest{12, 8, 20, 20};

  // owner: the menu button's message window, told of the choice.
  explicit CMainMenu(HWND owner);
  ~CMainMenu() override;

  // Shows the menu at the menu button's screen rectangle, over the button's top-level window.
  bool Show(QWidget* button, const QRect& anchor);
  // The menu's screen rectangle for a button at anchor in a work area.
  static QRect Place(const QRect& anchor, const QRect& work);
  // The menu button's factory: a menu shown at anchor, held by the widget returned (deleting it
  // deletes the menu).
  static std::unique_ptr<QWidget> Open(QWidget* button, const QRect& anchor, HWND notify);

  bool IsSubmenuVisible() const;
  // The submenu's screen rectangle while it is shown.
  QRect SubmenuRect() const;

 protected:
  void SetupEntries() override;
  int CommandAt(int index) const override;
  void Notify(const QString& name, const QString& sender) override;
  bool OwnerAlive() const override;

 private:
  void ShowSubmenu();
  void HideSubmenu();
  void OnWheelTimer();
  void Arrange(bool submenu, bool submenu_left);

  QWidget* main_window_ = nullptr;
  QTimer wheel_timer_;
};
