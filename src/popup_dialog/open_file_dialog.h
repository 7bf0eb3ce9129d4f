#pragma once
// The open dialog: the desktop's file dialog where Qt has one, Qt's own otherwise.
#include <QString>

#include <memory>

class QFileDialog;
class QWidget;

class DlgOpenFile {
 public:
  // filter in the "description|patterns|...||" form; the dialog starts in the folder of
  // current_path (empty: the user's pictures folder).
  DlgOpenFile(const QString& filter, const QString& current_path, QWidget* owner);
  ~DlgOpenFile();
  DlgOpenFile(const DlgOpenFile&) = delete;
  DlgOpenFile& operator=(const DlgOpenFile&) = delete;

  // 1 (IDOK) when a file was chosen, 2 (IDCANCEL) otherwise.
  int DoModal();
  QString GetPathName() const { return path_; }
  QFileDialog* Dialog() const { return dialog_.get(); }

  // The whole open command's question: the chosen file, or empty when the user cancelled.
  static QString Choose(QWidget* owner, const QString& current_path);

 private:
  std::unique_ptr<QFileDialog> dialog_;
  QString path_;
};
