#pragma once
// Asks before a picture goes to the trash; "notip" ticked with "ok" stops asking.
#include "ui_toolkit/markup_window.h"

class CAppConfig;

class DlgDeleteConfirm2 : public CMarkupWindow {
 public:
  // show_delete_confirm is cleared in config (by default the process's configuration), in memory.
  explicit DlgDeleteConfirm2(CAppConfig* config = nullptr);

 protected:
  void Notify(const QString& name, const QString& sender) override;

 private:
  CAppConfig* config_;
};
