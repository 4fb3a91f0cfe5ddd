// Draws Scrollsnap's icon: a tall page on a blue tile, the part a window
// shows framed, an arrow down for the rest that is captured too. The icon is
// one list of shapes on a 256-unit square, written as SVG and painted with
// Qt into PNG files of every size asked for.
//
//   scrollsnap_icon OUTPUT_FOLDER SIZE...
//
// writes OUTPUT_FOLDER/scrollsnap.svg and OUTPUT_FOLDER/SIZE.png for each SIZE.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shape {
  enum Kind { kRoundRect, kPolygon } kind;
  std::vector<QPointF> points;  // a rectangle's corners (top left, bottom right), or the polygon
  double radius = 0;
  QColor fill;                  // invalid: not filled
  QColor fillBottom;            // valid: a gradient from `fill` at the top to this at the bottom
  QColor stroke;                // invalid: no outline
  double strokeWidth = 0;
};

Shape RoundRect(double x, double y, double w, double h, double r, QColor fill) {
  return {Shape::kRoundRect, {{x, y}, {x + w, y + h}}, r, fill, {}, {}, 0};
}

std::vector<Shape> Icon() {
  std::vector<Shape> shapes;
  // The tile.
  Shape tile = RoundRect(16, 16, 224, 224, 44, QColor(0x3A, 0x8D, 0xFF));
  tile.fillBottom = QColor(0x1C, 0x4F, 0xB0);
  shapes.push_back(tile);
  // The page and its shadow.
  shapes.push_back(RoundRect(82, 40, 108, 190, 10, QColor(0, 0, 0, 56)));
  shapes.push_back(RoundRect(74, 30, 108, 190, 10, QColor(0xFF, 0xFF, 0xFF)));
  // Its lines of text.
  const QColor line(0xB9, 0xC9, 0xE6);
  for (int i = 0; i < 7; ++i) shapes.push_back(RoundRect(92, 48 + i * 18, i % 3 == 2 ? 48 : 72, 8, 4, line));
  // The part a window shows.
  Shape window = RoundRect(56, 62, 144, 62, 10, QColor());
  window.stroke = QColor(0xFF, 0xB0, 0x20);
  window.strokeWidth = 10;
  shapes.push_back(window);
  // The rest is taken too.
  Shape arrow{Shape::kPolygon, {{104, 168}, {152, 168}, {128, 200}}, 0, QColor(0xFF, 0xB0, 0x20), {}, {}, 0};
  shapes.push_back(arrow);
  return shapes;
}

QString SvgColor(const QColor& c) { return c.name(QColor::HexRgb); }

QString Svg(const std::vector<Shape>& shapes) {
  QString defs, body;
  int gradients = 0;
  for (const Shape& s : shapes) {
    QString fill = QStringLiteral("none");
    if (s.fillBottom.isValid()) {
      const QString id = QStringLiteral("g%1").arg(++gradients);
      defs += QStringLiteral("    <linearGradient id=\"%1\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
                             "      <stop offset=\"0\" stop-color=\"%2\"/>\n"
                             "      <stop offset=\"1\" stop-color=\"%3\"/>\n"
                             "    </linearGradient>\n")
                  .arg(id, SvgColor(s.fill), SvgColor(s.fillBottom));
      fill = QStringLiteral("url(#%1)").arg(id);
    } else if (s.fill.isValid()) {
      fill = SvgColor(s.fill);
    }
    QString paint = QStringLiteral("fill=\"%1\"").arg(fill);
    if (s.fill.isValid() && !s.fillBottom.isValid() && s.fill.alpha() != 255)
      paint += QStringLiteral(" fill-opacity=\"%1\"").arg(s.fill.alphaF(), 0, 'g', 3);
    if (s.stroke.isValid())
      paint += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(SvgColor(s.stroke)).arg(s.strokeWidth);
    if (s.kind == Shape::kRoundRect) {
      const QPointF a = s.points[0], b = s.points[1];
      body += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" %6/>\n")
                  .arg(a.x())
                  .arg(a.y())
                  .arg(b.x() - a.x())
                  .arg(b.y() - a.y())
                  .arg(s.radius)
                  .arg(paint);
    } else {
      QString points;
      for (const QPointF& p : s.points) points += QStringLiteral("%1%2,%3").arg(points.isEmpty() ? "" : " ").arg(p.x()).arg(p.y());
      body += QStringLiteral("  <polygon points=\"%1\" %2/>\n").arg(points, paint);
    }
  }
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                        "  <title>Scrollsnap</title>\n"
                        "  <defs>\n%1  </defs>\n%2</svg>\n")
      .arg(defs, body);
}

QImage Paint(const std::vector<Shape>& shapes, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);
  for (const Shape& s : shapes) {
    QPainterPath path;
    if (s.kind == Shape::kRoundRect) {
      path.addRoundedRect(QRectF(s.points[0], s.points[1]), s.radius, s.radius);
    } else {
      path.addPolygon(QPolygonF(QList<QPointF>(s.points.begin(), s.points.end())));
      path.closeSubpath();
    }
    if (s.fillBottom.isValid()) {
      QLinearGradient g(0, s.points[0].y(), 0, s.points[1].y());
      g.setColorAt(0, s.fill);
      g.setColorAt(1, s.fillBottom);
      p.fillPath(path, g);
    } else if (s.fill.isValid()) {
      p.fillPath(path, s.fill);
    }
    if (s.stroke.isValid()) p.strokePath(path, QPen(s.stroke, s.strokeWidth));
  }
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scrollsnap_icon OUTPUT_FOLDER SIZE...\n");
    return 64;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const std::vector<Shape> shapes = Icon();
  QFile svg(folder + QStringLiteral("/scrollsnap.svg"));
  if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(Svg(shapes).toUtf8()) < 0) {
    std::fprintf(stderr, "scrollsnap_icon: cannot write %s\n", svg.fileName().toLocal8Bit().constData());
    return 2;
  }
  svg.close();
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) {
      std::fprintf(stderr, "scrollsnap_icon: no icon of size %s\n", argv[i]);
      return 64;
    }
    const QString file = folder + QStringLiteral("/%1.png").arg(size);
    if (!Paint(shapes, size).save(file, "PNG")) {
      std::fprintf(stderr, "scrollsnap_icon: cannot write %s\n", file.toLocal8Bit().constData());
      return 2;
    }
  }
  return 0;
}
