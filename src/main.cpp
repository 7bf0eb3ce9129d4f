// Entry point of the viewer. Start-up grows with the application shell; until the main window
// exists it shows what the program can do so far.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Vistra"));
  label.resize(480, 320);
  label.setAlignment(Qt::AlignCenter);
  label.show();
  return app.exec();
}
