#pragma once
// The start-up prompt that offers to make the viewer the default for pictures.
#include "ui_toolkit/markup_window.h"

class CAppConfig;

class DlgSetDefaultViewer2 : public CMarkupWindow {
 public:
  DlgSetDefaultViewer2();
  ~DlgSetDefaultViewer2() override;

  // The prompt that exists now, or null.
  static DlgSetDefaultViewer2* Instance();
  // "notip" as it was when the prompt ended.
  bool NoTip() const { return notip_; }

 protected:
  void Notify(const QString& name, const QString& sender) override;

 private:
  bool notip_ = false;
};

namespace default_viewer {
// Runs the prompt modally and carries out its answer (OnDefaultViewerPrompt). Does nothing and
// returns 0 while a prompt is open already; otherwise the prompt's result (-1 when it could not
// be built, which changes nothing).
int RunDefaultViewerPrompt(QWidget* parent, CAppConfig& config);
}  // namespace default_viewer
