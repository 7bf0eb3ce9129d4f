// The viewer's own dialogs behind the main window's seam: the markup windows of the dialogs
// module and the desktop's file dialogs.
#include "main_window/main_window_dialogs.h"

#include "app/app_config.h"
#include "popup_dialog/convert_msg_box.h"
#include "popup_dialog/dlg_about.h"
#include "popup_dialog/dlg_delete_confirm.h"
#include "popup_dialog/dlg_mouse_wheel.h"
#include "popup_dialog/dlg_resize_image.h"
#include "popup_dialog/dlg_set_default_viewer.h"
#include "popup_dialog/open_file_dialog.h"
#include "popup_dialog/save_file_dialog.h"

#include <QMessageBox>
#include <QPointer>

namespace {

// Markup dialogs run through Run and the message box through its own pointer, so CloseAll can end
// whichever is open. Results are the dialogs' DoModal codes.
class CToolkitDialogs : public IMainWindowDialogs {
 public:
  int ConfirmDelete(QWidget* owner, const QString&) override {
    DlgDeleteConfirm2 dialog;
    return Run(dialog, owner);
  }

  bool ChooseResize(QWidget* owner, const QString&, SIZE size, ResizeChoice* choice) override {
    DlgResizeImage2 dialog(size.cx, size.cy);
    // The choice counts only with result 1, a target path and both sizes positive.
    if (Run(dialog, owner) != 1 || dialog.TargetPath().isEmpty() || dialog.NewWidth() <= 0 || dialog.NewHeight() <= 0)
      return false;
    choice->target = dialog.TargetPath();
    choice->width = UINT(dialog.NewWidth());
    choice->height = UINT(dialog.NewHeight());
    return true;
  }

  int ChooseConversion(QWidget* owner, const QString& path, const QStringList& entries, QString* chosen) override {
    CConvertMsgBox box(path, entries);
    const int result = Run(box, owner);
    // chosen is set only for result 1 with an index inside entries; otherwise the result is passed
    // back and chosen keeps its value.
    if (result == 1 && box.ChosenIndex() >= 0 && box.ChosenIndex() < entries.size()) *chosen = entries[box.ChosenIndex()];
    return result;
  }

  QString ChooseOpenFile(QWidget* owner, const QString& current_path) override {
    return DlgOpenFile::Choose(owner, current_path);
  }
  QString ChooseSaveAsFile(QWidget* owner, const QString& current_path) override {
    return DlgSaveAsFile::Choose(owner, current_path);
  }

  int DefaultViewerPrompt(QWidget* owner, bool* notip) override {
    // One prompt at a time.
    if (DlgSetDefaultViewer2::Instance()) return 0;
    DlgSetDefaultViewer2 prompt;
    const int result = Run(prompt, owner);
    *notip = prompt.NoTip();
    return result;
  }

  void ShowAbout(QWidget* owner) override {
    DlgAbout2 about;
    Run(about, owner);
  }
  // The feedback form and the settings dialog come later.
  void ShowFeedback(QWidget*) override {}
  bool RunSettings(QWidget*, int) override { return false; }
  bool IsSettingsOpen() const override { return false; }
  void ShowSettingsPage(int) override {}

  void MessageBox(QWidget* owner, const QString& text, const QString& button) override {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, owner);
    box.addButton(button.isEmpty() ? QStringLiteral("OK") : button, QMessageBox::AcceptRole);
    // Tracked apart from active_ because a QMessageBox is not a CMarkupWindow.
    message_box_ = &box;
    box.exec();
    message_box_ = nullptr;
  }

  void CloseAll(int code) override {
    if (active_) active_->EndModal(code);
    if (message_box_) message_box_->done(code);
    // The mouse-wheel window does not go through Run, so it is found through its own instance and
    // closed too.
    if (DlgMouseWheelFavorite2* wheel = DlgMouseWheelFavorite2::Instance()) wheel->Close();
  }

 private:
  int Run(CMarkupWindow& window, QWidget* owner) {
    active_ = &window;
    // active_ is a QPointer and is set only while DoModal runs.
    const int result = window.DoModal(owner);
    active_ = nullptr;
    return result;
  }

  QPointer<CMarkupWindow> active_;
  QPointer<QMessageBox> message_box_;
};

}  // namespace

std::unique_ptr<IMainWindowDialogs> MakeToolkitDialogs() { return std::make_unique<CToolkitDialogs>(); }
