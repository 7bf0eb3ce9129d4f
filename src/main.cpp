// Entry point of the viewer: the static initialisation, the framework, then the application object.
#include "app/app_init.h"
#include "app/miravue_app.h"
#include "app/plain_main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
  // Log, configuration and language come first: everything after reads them.
  app_init::RunStaticInit();
  QApplication app(argc, argv);
  CMiravueApp miravue([] { return std::make_unique<CPlainMainWindow>(); });
  return miravue.Run();
}
