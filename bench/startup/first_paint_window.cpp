// The floor of any Qt viewer: a widgets program that opens one window and paints it in one colour.
// The start-up benchmark times it from its start to that colour on the X server.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class SolidWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 200, 40));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SolidWindow window;
  window.setGeometry(320, 108, 1280, 864);
  window.show();
  return app.exec();
}
