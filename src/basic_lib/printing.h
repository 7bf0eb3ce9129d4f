#pragma once
// Printing one picture: the user picks the printer in the print dialog, then the picture is drawn
// fitted to the printable area of one page, its aspect kept. The dialog belongs to the UI thread;
// drawing the page does not, so the slow part can run on a worker.
#include <QString>

#include <memory>

class QPrinter;
class QWidget;

namespace printing {

// Shows the print dialog for image_path (UI thread). Null when the user cancels. When a PDF
// output was set with SetPdfOutput, no dialog is shown and the printer writes that file.
std::unique_ptr<QPrinter> AskPrinter(QWidget* parent);

// Draws the picture at image_path (orientation tag applied) on one page of printer. Any thread;
// the printer must not be used elsewhere meanwhile. False when the picture cannot be read or the
// page cannot be started.
bool PrintImageFile(const QString& image_path, QPrinter& printer);

// Sends every later job to this PDF file without a dialog; an empty path brings the dialog back.
void SetPdfOutput(const QString& pdf_path);
QString PdfOutput();

}  // namespace printing
