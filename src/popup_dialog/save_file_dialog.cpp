/*
 * Runs a Qt save dialog with the given filter list, then works out the path actually saved to: the
 * chosen name completed with the selected entry's extension, or else with the default one. When
 * that completion names another existing file, the overwrite question decides whether the choice
 * stands. That question is a message box unless SetOverwriteQuestion replaced it.
 */
#include "popup_dialog/save_file_dialog.h"

#include "popup_dialog/file_dialog_filter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

namespace {

bool AskBeforeReplacing(QWidget* owner, const QString& path) {
  const QString text = QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
  // No is the default button, so pressing Enter keeps the existing file.
  return QMessageBox::warning(owner, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace

DlgSaveAsFile::DlgSaveAsFile(const QString& filter, const QString& default_ext, const QString& proposed_path,
                             QWidget* owner)
    : dialog_(std::make_unique<QFileDialog>(owner)),
      filter_(filter),
      default_ext_(default_ext),
      overwrite_question_(AskBeforeReplacing) {
  dialog_->setAcceptMode(QFileDialog::AcceptSave);
  dialog_->setFileMode(QFileDialog::AnyFile);
  const QStringList filters = file_dialog::ToQtNameFilters(filter, false);
  dialog_->setNameFilters(filters);
  // No default suffix for the dialog: the extension comes from the entry selected when the user
  // confirms (below), which the dialog's own suffix would not follow.
  if (!proposed_path.isEmpty()) {
    const QFileInfo proposed(proposed_path);
    // The folder is set only if it exists; the name is preselected either way.
    if (proposed.absoluteDir().exists()) dialog_->setDirectory(proposed.absolutePath());
    dialog_->selectFile(proposed.fileName());
  }
}

DlgSaveAsFile::~DlgSaveAsFile() = default;

int DlgSaveAsFile::DoModal() {
  chosen_.clear();
  target_.clear();
  if (dialog_->exec() != QDialog::Accepted) return 2;
  const QStringList files = dialog_->selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return 2;
  chosen_ = files.front();
  // indexOf gives -1 when the selected filter is not in the list, and max turns that into entry 0.
  filter_index_ = std::max(0, int(dialog_->nameFilters().indexOf(dialog_->selectedNameFilter())));
  target_ = file_dialog::CompleteSaveAsPath(chosen_, filter_, filter_index_);
  // When the selected entry left the name unchanged, a one-entry filter such as "|*.jpg" (for
  // default_ext "jpg") is tried at index 0 instead.
  if (target_ == chosen_ && !default_ext_.isEmpty())
    target_ = file_dialog::CompleteSaveAsPath(chosen_, QStringLiteral("|*.") + default_ext_, 0);
  // The dialog asked about the name as typed; the extension makes it another file.
  if (target_ != chosen_ && QFileInfo(target_).exists() && overwrite_question_ &&
      !overwrite_question_(dialog_->parentWidget(), target_)) {
    // With no question set, an existing file is replaced without asking. On No, chosen_ stays set,
    // target_ is empty and the result is 2.
    target_.clear();
    return 2;
  }
  return 1;
}

QString DlgSaveAsFile::Choose(QWidget* owner, const QString& current_path) {
  // With no current picture there is nothing to save, so no dialog is shown.
  if (current_path.isEmpty()) return {};
  DlgSaveAsFile dialog(QString::fromLatin1(file_dialog::kSaveAsFilter), QStringLiteral("jpg"),
                       file_dialog::ProposedSaveAsName(current_path), owner);
  return dialog.DoModal() == 1 ? dialog.GetTargetPath() : QString();
}
