/*
 * Turns the delete confirmation's buttons into results: 1 for ok, 2 for cancel or close.
 */
#include "popup_dialog/dlg_delete_confirm.h"

#include "app/app_config.h"

DlgDeleteConfirm2::DlgDeleteConfirm2(CAppConfig* config)
    : CMarkupWindow(QStringLiteral("deltip.xml"), QStringLiteral("DlgDeleteConfirm2")),
      config_(config ? config : &CAppConfig::Instance()) {}

void DlgDeleteConfirm2::Notify(const QString& name, const QString& sender) {
  if (name != QLatin1String(ui_toolkit::kClick)) return;
  if (sender == QLatin1String("ok")) {
    // The setting changes only with ok; a ticked box with cancel leaves the confirmation on.
    if (IsSelected(QStringLiteral("notip"))) config_->show_delete_confirm = 0;
    EndModal(1);
  } else if (sender == QLatin1String("cancel") || sender == QLatin1String("cls")) {
    EndModal(2);
  }
}
