#pragma once
// What the main menu and the context menu share: a pop-up built from a layout whose list
// "list_menu" holds the entries, that hands the chosen entry's command, or -1 when it closes
// without a choice (a click elsewhere, Escape, another window taking the focus), to its owner
// with WM_CONTEXT_MENU_DONE. The owner then deletes the menu.
#include "basic_lib/win_types.h"
#include "ui_toolkit/markup_window.h"

#include <QRect>

class CMenuPopup : public CMarkupWindow {
 public:
  CMenuPopup(const QString& layout, const QString& class_name, HWND owner);
  ~CMenuPopup() override;

  HWND Owner() const { return owner_; }
  // Set once the pop-up has been shown.
  bool IsShown() const { return shown_; }
  // True once the choice or the dismissal went to the owner.
  bool IsFinished() const { return finished_; }

  // The work area of the screen under a point: available geometry, or the area set for tests.
  static QRect WorkAreaAt(const QPoint& point);
  static void SetWorkAreaForTesting(const QRect& area);  // an empty rectangle restores the screens'

 protected:
  // Builds the window as a pop-up owned by parent's top-level window and shows it at geometry
  // without a modal loop. The entries are set up once the layout is built (SetupEntries).
  bool Popup(QWidget* parent, const QRect& geometry);
  // Fills the entries from the current state; called once, when the layout has been built.
  virtual void SetupEntries() = 0;
  // The command of list_menu's entry index, or -1 for an entry that does nothing.
  virtual int CommandAt(int index) const = 0;
  void Notify(const QString& name, const QString& sender) override;
  // Tells the owner and closes; later calls do nothing.
  void Finish(int command);
  // The caption of an entry: the language text of its name in the menu's section, else the
  // layout's own caption at that position.
  QString Caption(const QString& entry_name, int index) const;
  virtual bool OwnerAlive() const;

 private:
  class CWatcher;
  CWatcher* watcher_ = nullptr;
  HWND owner_;
  bool shown_ = false;
  bool finished_ = false;
  QStringList layout_captions_;
};
