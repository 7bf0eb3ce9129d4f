/*
 * Shows the default-viewer prompt, at most one at a time, and reports which button ended it and
 * the state of "notip". The first prompt built claims the slot that Instance returns and frees it
 * when destroyed. RunDefaultViewerPrompt refuses to run while that slot is taken and passes only
 * the ok (1) and cancel (2) answers on to OnDefaultViewerPrompt.
 */
#include "popup_dialog/dlg_set_default_viewer.h"

#include "popup_dialog/default_viewer.h"

namespace {
DlgSetDefaultViewer2* g_prompt = nullptr;
}

DlgSetDefaultViewer2::DlgSetDefaultViewer2()
    : CMarkupWindow(QStringLiteral("default.xml"), QStringLiteral("DlgSetDefaultViewer2")) {
  if (!g_prompt) g_prompt = this;
}

DlgSetDefaultViewer2::~DlgSetDefaultViewer2() {
  if (g_prompt == this) g_prompt = nullptr;
}

DlgSetDefaultViewer2* DlgSetDefaultViewer2::Instance() { return g_prompt; }

void DlgSetDefaultViewer2::Notify(const QString& name, const QString& sender) {
  if (name != QLatin1String(ui_toolkit::kClick)) return;
  int result = 0;
  if (sender == QLatin1String("ok")) result = 1;
  else if (sender == QLatin1String("cancel") || sender == QLatin1String("cls")) result = 2;
  if (!result) return;
  // Read before EndModal, while the prompt's controls still exist.
  notip_ = IsSelected(QStringLiteral("notip"));
  EndModal(result);
}

namespace default_viewer {

int RunDefaultViewerPrompt(QWidget* parent, CAppConfig& config) {
  if (DlgSetDefaultViewer2::Instance()) return 0;
  DlgSetDefaultViewer2 prompt;
  const int result = prompt.DoModal(parent);
  if (result == 1 || result == 2) OnDefaultViewerPrompt(config, result, prompt.NoTip());
  return result;
}

}  // namespace default_viewer
