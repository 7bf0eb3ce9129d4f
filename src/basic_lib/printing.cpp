#include "basic_lib/printing.h"

#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace printing {

namespace {

QMutex g_lock;
QString g_pdf_output;

}  // namespace

void SetPdfOutput(const QString& pdf_path) {
  QMutexLocker locker(&g_lock);
  g_pdf_output = pdf_path;
}

QString PdfOutput() {
  QMutexLocker locker(&g_lock);
  return g_pdf_output;
}

std::unique_ptr<QPrinter> AskPrinter(QWidget* parent) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  const QString pdf = PdfOutput();
  if (!pdf.isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    return printer;
  }
  QPrintDialog dialog(printer.get(), parent);
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return printer;
}

bool PrintImageFile(const QString& image_path, QPrinter& printer) {
  QImageReader reader(image_path);
  reader.setAutoTransform(true);
  // Photos beyond Qt's default 128 MB limit are still worth printing.
  reader.setAllocationLimit(0);
  const QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;

  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = painter.viewport();
  QSize fitted = image.size().scaled(page.size(), Qt::KeepAspectRatio);
  if (fitted.isEmpty()) fitted = QSize(1, 1);
  const QRect target(page.x() + (page.width() - fitted.width()) / 2, page.y() + (page.height() - fitted.height()) / 2,
                     fitted.width(), fitted.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  return painter.end();
}

}  // namespace printing
