// The least a Qt program does to put a picture-sized window on the screen: one widget filled with
// one colour, and the next colour of the list at each key press. It reads no file, so its times are
// the floor any Qt viewer starts from.
//   bench_minimal_qt RRGGBB [RRGGBB...]
#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace {

class ColourWindow : public QWidget {
 public:
  explicit ColourWindow(QList<QColor> colours) : colours_(std::move(colours)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), colours_.value(index_, Qt::gray));
  }
  void keyPressEvent(QKeyEvent*) override {
    if (index_ + 1 < colours_.size()) ++index_;
    update();
  }

 private:
  QList<QColor> colours_;
  qsizetype index_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QColor> colours;
  for (const QString& arg : app.arguments().mid(1)) colours << QColor("#" + arg);
  ColourWindow window(colours);
  window.resize(1920, 1080);
  window.show();
  return app.exec();
}
