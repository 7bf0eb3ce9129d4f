#pragma once
// The dialogs the main window runs, behind one seam: the window decides when a dialog runs and
// what happens with its answer; an implementation shows it. Every call is modal and returns when
// the dialog has closed. CloseAll ends whichever of them is running (the quit request).
#include "basic_lib/win_types.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

class IMainWindowDialogs {
 public:
  virtual ~IMainWindowDialogs() = default;

  // The delete confirmation: 1 deletes, anything else keeps the file.
  virtual int ConfirmDelete(QWidget* owner, const QString& path) = 0;

  // The resize dialog for the current picture (of the given size): true with the target file and
  // the new size when the user confirms.
  struct ResizeChoice {
    QString target;
    UINT width = 0;
    UINT height = 0;
  };
  virtual bool ChooseResize(QWidget* owner, const QString& path, SIZE size, ResizeChoice* choice) = 0;

  // The conversion box for the file at path (its name is shown): 1 with *chosen set to the text of
  // the chosen entry converts; 2 and 8 (closed) cancel.
  virtual int ChooseConversion(QWidget* owner, const QString& path, const QStringList& entries, QString* chosen) = 0;

  // The open dialog, started at the current file; the chosen path, empty when cancelled.
  virtual QString ChooseOpenFile(QWidget* owner, const QString& current_path) = 0;
  // The save-as dialog for the current file; the chosen path with a writable extension, empty when
  // cancelled.
  virtual QString ChooseSaveAsFile(QWidget* owner, const QString& current_path) = 0;

  // The default-viewer prompt: its result (1 accepted) and whether "do not ask again" was ticked.
  virtual int DefaultViewerPrompt(QWidget* owner, bool* notip) = 0;

  virtual void ShowAbout(QWidget* owner) = 0;
  virtual void ShowFeedback(QWidget* owner) = 0;
  // The settings dialog on a page (0 first, 4 lock screen); true when the picture must be reloaded.
  virtual bool RunSettings(QWidget* owner, int page) = 0;
  // While the settings dialog runs: turn it to a page.
  virtual bool IsSettingsOpen() const = 0;
  virtual void ShowSettingsPage(int page) = 0;

  // The viewer's message box with one button, centred on owner.
  virtual void MessageBox(QWidget* owner, const QString& text, const QString& button) = 0;

  // Ends every dialog that runs, each with code.
  virtual void CloseAll(int code) = 0;
};

// The viewer's own: the markup windows of the dialogs module and the desktop's file dialogs. The
// settings dialog and the feedback form do not exist yet: those calls do nothing.
std::unique_ptr<IMainWindowDialogs> MakeToolkitDialogs();
