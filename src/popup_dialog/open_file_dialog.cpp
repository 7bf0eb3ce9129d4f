/*
 * Sets up a Qt file dialog for picking one existing file, starting where the current picture
 * lives, and runs it modally. StartFolder picks the folder. The constructor applies it and
 * preselects the current file's name. DoModal keeps the first selected path for GetPathName, and
 * Choose ties these steps together for the open command.
 */
#include "popup_dialog/open_file_dialog.h"

#include "popup_dialog/file_dialog_filter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Falls back in order: the folder of current_path if it is a directory ("/photos/a.jpg" gives
// "/photos"), then the writable pictures location if it exists, then the home folder.
QString StartFolder(const QString& current_path) {
  if (!current_path.isEmpty()) {
    const QString folder = QFileInfo(current_path).absolutePath();
    if (QFileInfo(folder).isDir()) return folder;
  }
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

}  // namespace

DlgOpenFile::DlgOpenFile(const QString& filter, const QString& current_path, QWidget* owner)
    : dialog_(std::make_unique<QFileDialog>(owner)) {
  dialog_->setAcceptMode(QFileDialog::AcceptOpen);
  dialog_->setFileMode(QFileDialog::ExistingFile);
  dialog_->setOption(QFileDialog::HideNameFilterDetails);
  dialog_->setNameFilters(file_dialog::ToQtNameFilters(filter, true));
  dialog_->setDirectory(StartFolder(current_path));
  // The name is preselected only when current_path is an existing file, so a path to a removed
  // file still opens its folder, just without a name.
  if (QFileInfo(current_path).isFile()) dialog_->selectFile(QFileInfo(current_path).fileName());
}

DlgOpenFile::~DlgOpenFile() = default;

int DlgOpenFile::DoModal() {
  // Cleared first so that a cancelled run never leaves the previous choice for GetPathName.
  path_.clear();
  if (dialog_->exec() != QDialog::Accepted) return 2;
  const QStringList files = dialog_->selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return 2;
  path_ = files.front();
  return 1;
}

QString DlgOpenFile::Choose(QWidget* owner, const QString& current_path) {
  DlgOpenFile dialog(file_dialog::OpenFilter(), current_path, owner);
  return dialog.DoModal() == 1 ? dialog.GetPathName() : QString();
}
