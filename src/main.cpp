// Entry point of the viewer. Until the main window exists it shows a placeholder window titled
// with the application name.
#include "app/app_init.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  // Log, configuration and language come first: everything after reads them.
  app_init::RunStaticInit();
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Vistra"));
  label.setWindowTitle(app_init::ApplicationName());
  label.resize(480, 320);
  label.setAlignment(Qt::AlignCenter);
  label.show();
  return app.exec();
}
