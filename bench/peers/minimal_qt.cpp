// The least a Qt program does to put a picture-sized window on the screen: one widget filled with
// one colour, and a second colour after a key press. It reads no file, so its time to the colour is
// the floor any Qt viewer starts from.
//   bench_minimal_qt RRGGBB [RRGGBB]
#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace {

class ColourWindow : public QWidget {
 public:
  ColourWindow(QColor first, QColor next) : first_(first), next_(next) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), stepped_ ? next_ : first_);
  }
  void keyPressEvent(QKeyEvent*) override {
    stepped_ = true;
    update();
  }

 private:
  QColor first_, next_;
  bool stepped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QColor first(args.size() > 1 ? "#" + args[1] : QStringLiteral("#808080"));
  const QColor next(args.size() > 2 ? "#" + args[2] : first);
  ColourWindow window(first, next);
  window.resize(1920, 1080);
  window.show();
  return app.exec();
}
