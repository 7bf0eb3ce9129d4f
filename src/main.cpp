// Entry point of the viewer: the static initialisation, the decisions that need no window, then the
// framework and the application object.
#include "app/app_init.h"
#include "app/miravue_app.h"
#include "app/main_window_host.h"
#include "basic_lib/startup_trace.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
  startup_trace::Mark("main entered");
  // Log, configuration and language come first: everything after reads them.
  app_init::RunStaticInit();
  CMiravueApp miravue([] { return std::make_unique<CMainWindowHost>(); });
  // A start that hands its request to a running viewer ends here, before it connects to the display.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (!miravue.DecideStart(arguments)) return miravue.ExitInstance();
  QApplication app(argc, argv);
  startup_trace::Mark("application object made");
  return miravue.Run();
}
