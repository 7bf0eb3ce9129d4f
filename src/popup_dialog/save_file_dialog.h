#pragma once
// The save-as dialog: the desktop's file dialog where Qt has one, Qt's own otherwise. The chosen
// name gets the selected format's extension when it has none of the writable ones.
#include <QString>

#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

class DlgSaveAsFile {
 public:
  // filter in the "description|patterns|...||" form; default_ext (no dot) for a name without a
  // writable extension when the selected entry has none; proposed_path the folder and name the
  // dialog starts with.
  DlgSaveAsFile(const QString& filter, const QString& default_ext, const QString& proposed_path, QWidget* owner);
  ~DlgSaveAsFile();
  DlgSaveAsFile(const DlgSaveAsFile&) = delete;
  DlgSaveAsFile& operator=(const DlgSaveAsFile&) = delete;

  // 1 (IDOK) when a target was chosen, 2 (IDCANCEL) otherwise.
  int DoModal();
  // The name as the dialog gave it, the selected filter entry, and the path to save to.
  QString GetPathName() const { return chosen_; }
  int GetFilterIndex() const { return filter_index_; }
  QString GetTargetPath() const { return target_; }
  QFileDialog* Dialog() const { return dialog_.get(); }

  // Asked when the appended extension names a file that exists (the dialog asked about the name
  // without it); true to replace it. A message box by default.
  using OverwriteQuestion = std::function<bool(QWidget* owner, const QString& path)>;
  void SetOverwriteQuestion(OverwriteQuestion question) { overwrite_question_ = std::move(question); }

  // The whole save-as command's question for the picture at current_path: the path to save to, or
  // empty when the user cancelled.
  static QString Choose(QWidget* owner, const QString& current_path);

 private:
  std::unique_ptr<QFileDialog> dialog_;
  QString filter_;
  QString default_ext_;
  QString chosen_;
  QString target_;
  int filter_index_ = 0;
  OverwriteQuestion overwrite_question_;
};
