// Paints Forgebench's toolbar strips into PNG files and writes the Qt resource file that lists
// them: paint_artwork <output folder>. Run at build time; the pictures are ours, drawn here.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <vector>

namespace {

struct Button {
  const char* mark;  // one or two characters drawn on the button
  QColor colour;
};

// One image per button, in toolbar order, on a transparent strip.
bool PaintStrip(const QString& path, const std::vector<Button>& buttons, int width, int height, bool hot) {
  QImage strip(int(buttons.size()) * width, height, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(height * 5 / 8);
  font.setBold(true);
  painter.setFont(font);
  for (size_t i = 0; i < buttons.size(); ++i) {
    QRectF cell(double(i) * width + 1.5, 1.5, width - 3, height - 3);
    QColor fill = hot ? buttons[i].colour.lighter(130) : buttons[i].colour;
    painter.setPen(QPen(fill.darker(150), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(cell, 3, 3);
    painter.setPen(Qt::white);
    painter.drawText(cell, Qt::AlignCenter, QString::fromUtf8(buttons[i].mark));
  }
  painter.end();
  return strip.save(path);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) return 2;
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) return 1;
  const QColor file(70, 110, 180), edit(90, 140, 90), build(190, 90, 40), nav(120, 90, 160),
      other(110, 110, 120);
  // Toolbar 128: new, open, save, 32785, cut, copy, paste, 32781-32783, compile, back, forward,
  // go to definition, 32784, print, about.
  const std::vector<Button> main = {{"N", file},   {"O", file}, {"S", file},  {"*", other}, {"X", edit},
                                    {"C", edit},   {"V", edit}, {"1", other}, {"2", other}, {"3", other},
                                    {"F7", build}, {"<", nav},  {">", nav},   {"D", nav},   {"4", other},
                                    {"P", file},   {"?", other}};
  // Toolbar 130: select, add protocol, add link, the fourth tool.
  const std::vector<Button> tools = {{"S", nav}, {"P", edit}, {"L", edit}, {"T", other}};
  bool ok = PaintStrip(out.filePath(QStringLiteral("toolbar133.png")), main, 16, 15, false) &&
            PaintStrip(out.filePath(QStringLiteral("toolbar132.png")), main, 16, 15, true) &&
            PaintStrip(out.filePath(QStringLiteral("toolbar130.png")), tools, 24, 24, false);
  if (!ok) return 1;
  QFile qrc(out.filePath(QStringLiteral("forgebench.qrc")));
  if (!qrc.open(QIODevice::WriteOnly)) return 1;
  QTextStream(&qrc)
      << "<RCC><qresource prefix=\"/forgebench\">\n"
      << "<file>toolbar133.png</file>\n<file>toolbar132.png</file>\n<file>toolbar130.png</file>\n"
      << "</qresource></RCC>\n";
  return 0;
}
