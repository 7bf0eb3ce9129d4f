// The plain Qt stand-ins for the viewer's own dialogs.
#include "main_window/main_window_dialogs.h"

#include "app/language.h"
#include "basic_lib/paths.h"
#include "image/image_format.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Every dialog goes through Run so CloseAll can end whichever one is showing; the choice prompts
// return 1 for accepted and 2 otherwise.
class CStandardDialogs : public IMainWindowDialogs {
 public:
  int ConfirmDelete(QWidget* owner, const QString& path) override {
    QMessageBox box(QMessageBox::Question, QString(), QFileInfo(path).fileName(), QMessageBox::Ok | QMessageBox::Cancel, owner);
    box.setText(QMessageBox::tr("Move \"%1\" to the Trash?").arg(QFileInfo(path).fileName()));
    // Any close other than OK counts as 2, including a CloseAll with another code.
    return Run(box) == QMessageBox::Ok ? 1 : 2;
  }

  bool ChooseResize(QWidget* owner, const QString& path, SIZE size, ResizeChoice* choice) override {
    // This also keeps the width-to-height link below from dividing by zero.
    if (size.cx <= 0 || size.cy <= 0) return false;
    QDialog dialog(owner);
    auto* form = new QFormLayout(&dialog);
    auto* width = new QSpinBox(&dialog);
    auto* height = new QSpinBox(&dialog);
    // The values are set before the link is connected, so the picture's own height is kept rather
    // than recomputed.
    for (QSpinBox* box : {width, height}) box->setRange(1, 65535);
    width->setValue(size.cx);
    height->setValue(size.cy);
    // The aspect is kept: the height follows the width.
    QObject::connect(width, &QSpinBox::valueChanged, height, [=](int w) {
      // Example: a 1600 by 1200 picture narrowed to 800 gives 800 * 1200 / 1600 = 600. The 64-bit
      // product avoids overflow near 65535, and the result never drops below 1. Editing the height
      // leaves the width as it is.
      height->setValue(std::max(1, int(qint64(w) * size.cy / size.cx)));
    });
    form->addRow(QDialog::tr("Width"), width);
    form->addRow(QDialog::tr("Height"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (Run(dialog) != QDialog::Accepted) return false;
    // The save dialog opens only after the sizes are accepted and starts at the current file;
    // cancelling it abandons the whole resize.
    const QString target = QFileDialog::getSaveFileName(owner, QString(), path);
    if (target.isEmpty()) return false;
    choice->target = target;
    choice->width = UINT(width->value());
    choice->height = UINT(height->value());
    return true;
  }

  int ChooseConversion(QWidget* owner, const QString& path, const QStringList& entries, QString* chosen) override {
    QDialog dialog(owner);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(paths::FileName(path), &dialog));
    auto* list = new QComboBox(&dialog);
    list->addItems(entries);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // A cancelled dialog and an empty list both answer 2 and leave chosen untouched.
    if (Run(dialog) != QDialog::Accepted || list->currentIndex() < 0) return 2;
    *chosen = list->currentText();
    return 1;
  }

  QString ChooseOpenFile(QWidget* owner, const QString& current_path) override {
    const QString filter = GetLanguageString(QStringLiteral("FILE"), QStringLiteral("SUPPORT_FILE"));
    // Starts in the current file's folder, with the language's filter list converted to Qt's form.
    return QFileDialog::getOpenFileName(owner, QString(), paths::Folder(current_path), QtFilter(filter));
  }

  QString ChooseSaveAsFile(QWidget* owner, const QString& current_path) override {
    QString selected;
    QString path = QFileDialog::getSaveFileName(owner, QString(), current_path,
                                                QStringLiteral("JPEG (*.jpg);;PNG (*.png);;BMP (*.bmp);;GIF (*.gif);;TIFF (*.tiff)"),
                                                &selected);
    if (path.isEmpty()) return path;
    // When the typed name has no writable extension, one is taken from the chosen filter. For
    // "JPEG (*.jpg)" the star is at 6, and mid(7, 12 - 6 - 2) gives ".jpg". Without a filter,
    // ".jpg" is appended.
    if (!IsWritableFormat(GetImageFormat(path))) {
      const qsizetype dot = selected.indexOf(QLatin1String("*."));
      path += dot >= 0 ? selected.mid(dot + 1, selected.size() - dot - 2) : QStringLiteral(".jpg");
    }
    return path;
  }

  int DefaultViewerPrompt(QWidget* owner, bool* notip) override {
    QMessageBox box(QMessageBox::Question, QString(), QMessageBox::tr("Make Vistra your default image viewer?"),
                    QMessageBox::Yes | QMessageBox::No, owner);
    *notip = false;
    return Run(box) == QMessageBox::Yes ? 1 : 2;
  }

  void ShowAbout(QWidget* owner) override {
    QMessageBox box(QMessageBox::Information, QString(), GetLanguageString(QStringLiteral("app"), QStringLiteral("NAME")),
                    QMessageBox::Ok, owner);
    // Shows only the application name from the language strings.
    Run(box);
  }
  // Feedback and settings are not offered here: these calls do nothing, and settings always report
  // as not open.
  void ShowFeedback(QWidget*) override {}
  bool RunSettings(QWidget*, int) override { return false; }
  bool IsSettingsOpen() const override { return false; }
  void ShowSettingsPage(int) override {}

  void MessageBox(QWidget* owner, const QString& text, const QString& button) override {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, owner);
    // An empty caption falls back to "OK".
    box.addButton(button.isEmpty() ? QStringLiteral("OK") : button, QMessageBox::AcceptRole);
    Run(box);
  }

  void CloseAll(int code) override {
    // done(code) makes the running exec return code, which callers read as a refusal unless it
    // equals their accept value.
    if (active_) active_->done(code);
  }

 private:
  int Run(QDialog& dialog) {
    active_ = &dialog;
    // active_ is set only while exec runs, so CloseAll acts on nothing between dialogs.
    const int result = dialog.exec();
    active_ = nullptr;
    return result;
  }
  // "Pictures|*.jpg;*.png||" -> "Pictures (*.jpg *.png)".
  static QString QtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList out;
    // Parts are taken as label and pattern pairs; a last label without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
      out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
  }

  QPointer<QDialog> active_;
};

}  // namespace

// Creates the Qt-only implementation of the dialog interface.
std::unique_ptr<IMainWindowDialogs> MakeStandardDialogs() { return std::make_unique<CStandardDialogs>(); }
