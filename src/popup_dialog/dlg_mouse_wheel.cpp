/*
 * Asks once what the mouse wheel should do and writes the answer into the configuration. While it
 * lives, the dialog is the one that Instance returns. Notify copies the radio buttons and the
 * "notip" box into action_ and notip_, and either button ends the dialog through Finish, which
 * stores both values and saves. CWheelQuestion runs the dialog modally on its own stack, and only
 * when none is open.
 */
#include "popup_dialog/dlg_mouse_wheel.h"

#include "app/app_config.h"

namespace {
DlgMouseWheelFavorite2* g_instance = nullptr;
}

DlgMouseWheelFavorite2::DlgMouseWheelFavorite2(CAppConfig* config)
    : CMarkupWindow(QStringLiteral("mousewheel.xml"), QStringLiteral("DlgMouseWheelFavorite2")),
      config_(config ? config : &CAppConfig::Instance()) {
  g_instance = this;
}

DlgMouseWheelFavorite2::~DlgMouseWheelFavorite2() {
  if (g_instance == this) g_instance = nullptr;
}

DlgMouseWheelFavorite2* DlgMouseWheelFavorite2::Instance() { return g_instance; }

void DlgMouseWheelFavorite2::Finish() {
  // A ticked "notip" (the default) turns the question off for later runs; an unticked one leaves
  // show_wheel_favorite as it was.
  if (notip_) config_->show_wheel_favorite = 0;
  config_->mouse_wheel_action = action_;
  config_->Save();
  EndModal(1);
}

void DlgMouseWheelFavorite2::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    SetSelected(action_ == 1 ? QStringLiteral("zoom") : QStringLiteral("turnpage"), true);
    SetSelected(QStringLiteral("notip"), notip_);
  } else if (name == QLatin1String(ui_toolkit::kSelectChanged)) {
    const bool selected = IsSelected(sender);
    if (sender == QLatin1String("notip")) notip_ = selected;
    else if (sender == QLatin1String("turnpage") && selected) action_ = 0;
    else if (sender == QLatin1String("zoom") && selected) action_ = 1;
  } else if (name == QLatin1String(ui_toolkit::kClick)) {
    if (sender == QLatin1String("ok")) {
      Finish();
    } else if (sender == QLatin1String("cls")) {
      // Closing without an answer keeps the wheel turning pages.
      action_ = 0;
      Finish();
    }
  }
}

bool CWheelQuestion::IsOpen() const { return DlgMouseWheelFavorite2::Instance() != nullptr; }

void CWheelQuestion::Ask(QWidget* owner) {
  if (IsOpen()) return;
  DlgMouseWheelFavorite2 dialog;
  dialog.DoModal(owner);
}
