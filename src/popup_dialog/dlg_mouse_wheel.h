#pragma once
// The one-time question what the mouse wheel should do (turn pages or zoom), and the view's hook
// that asks it.
#include "main_view/wheel_question.h"
#include "ui_toolkit/markup_window.h"

class CAppConfig;

class DlgMouseWheelFavorite2 : public CMarkupWindow {
 public:
  // The answer is stored in config (by default the process's configuration).
  explicit DlgMouseWheelFavorite2(CAppConfig* config = nullptr);
  ~DlgMouseWheelFavorite2() override;

  // The dialog that exists now, or null: the view ignores the wheel while there is one, and the
  // main window closes it through this when it must.
  static DlgMouseWheelFavorite2* Instance();

  int Action() const { return action_; }

 protected:
  void Notify(const QString& name, const QString& sender) override;

 private:
  void Finish();

  CAppConfig* config_;
  int action_ = 0;  // 0 turn pages, 1 zoom
  bool notip_ = true;
};

// The view's wheel question, answered by DlgMouseWheelFavorite2.
class CWheelQuestion : public main_view::IWheelQuestion {
 public:
  bool IsOpen() const override;
  void Ask(QWidget* owner) override;
};
