// Draws the frame pictures of the bundled skins and writes them as C++ data
// (24-bit bottom-up DIB rows per picture) for the skin libraries to compile
// in. Run at build time:
//
//   skin_art firefox-mac OUT.inc [PREVIEW_DIR]
//   skin_art ie6-xp OUT.inc [PREVIEW_DIR]
//
// With PREVIEW_DIR each picture is also saved there as <id>.png.

#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Paints each frame picture of a chosen skin into a Qt image and writes them all to one C++
// include file, as byte arrays plus a table of id, width and height. main picks FirefoxMac or
// Ie6Xp by its first argument. Each returns Picture records whose paint callback combines the
// shared drawing helpers. Write paints every record into a white RGB32 image, can save it as PNG,
// and turns its rows into 24-bit bottom-up rows padded to four bytes. Render hints persist on a
// painter, so once a helper turns on antialiasing it stays on for the rest of that picture. UiFont
// requests this face for every label.
const char kJapaneseFace[] = "Noto Sans CJK JP";

// One output picture. Its id names the generated array and heads its table entry, and the vector
// order of records is the table order.
struct Picture {
  int id;
  int width;
  int height;
  // Called by Write with this record's own width and height, on a painter over a freshly whitened
  // image, so anything the callback leaves unpainted stays white.
  std::function<void(QPainter&, int w, int h)> paint;
};

// Sizes in pixels, not points, so label size does not depend on screen resolution. Full hinting
// snaps glyphs to the pixel grid of these small bitmaps.
QFont UiFont(int pixels, bool bold = false) {
  QFont f(kJapaneseFace);
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// The gradient runs from the top edge of r to its bottom edge, so stop positions 0..1 map to r's
// height and not the picture's. Horizontal position does not affect the colour.
void VGradient(QPainter& p, const QRectF& r, std::initializer_list<std::pair<double, QColor>> stops) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  for (const auto& s : stops) g.setColorAt(s.first, s.second);
  p.fillRect(r, g);
}

// Changes the painter's font and pen, and they stay set for any drawing that follows. The default
// flags left-align and centre the text vertically in r.
void Text(QPainter& p, const QRectF& r, const QString& s, const QFont& f, QColor c,
          int flags = Qt::AlignLeft | Qt::AlignVCenter) {
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, flags, s);
}

// ---------------------------------------------------------------------------
// firefox-mac

// The title bar: light brushed grey with a darker line at the bottom.
void MacTitle(QPainter& p, int w, int h) {
  // The two one-pixel rows filled after the gradient replace its top and bottom rows with a
  // highlight and a dark edge.
  VGradient(p, QRectF(0, 0, w, h), {{0, QColor(236, 236, 236)}, {0.5, QColor(216, 216, 216)}, {1, QColor(196, 196, 196)}});
  p.fillRect(QRectF(0, 0, w, 1), QColor(250, 250, 250));
  p.fillRect(QRectF(0, h - 1, w, 1), QColor(140, 140, 140));
}

// A glossy round window button.
void MacButton(QPainter& p, QPointF c, QColor base, QColor dark) {
  // Antialiasing set here stays on for all later drawing in the same picture.
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient centre sits 2 px below the disc centre and its radius 7 is a little beyond the 6
  // px disc, so the ball darkens towards its rim and the top looks lit.
  QRadialGradient g(c + QPointF(0, 2), 7);
  g.setColorAt(0, base.lighter(150));
  g.setColorAt(0.7, base);
  g.setColorAt(1, dark);
  p.setPen(QPen(dark.darker(130), 0.8));
  p.setBrush(g);
  p.drawEllipse(c, 6, 6);
  // The shine fades from mostly opaque white at 5.5 px above the centre to clear at the centre. It
  // fills a small ellipse in the disc's upper half.
  QLinearGradient shine(c - QPointF(0, 5.5), c);
  shine.setColorAt(0, QColor(255, 255, 255, 220));
  shine.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  p.drawEllipse(QRectF(c.x() - 3.8, c.y() - 5.4, 7.6, 4.6));
}

// The toolbar's background: a steel gradient with a light top edge.
void MacToolbar(QPainter& p, int w, int h) {
  VGradient(p, QRectF(0, 0, w, h), {{0, QColor(222, 222, 222)}, {1, QColor(188, 188, 188)}});
  p.fillRect(QRectF(0, h - 1, w, 1), QColor(128, 128, 128));
}

// The half-pixel values put one-pixel strokes at y 9.5 and 32.5 exactly on rows 9 and 32, giving
// crisp border rows around a 23 px high field.
constexpr double kFieldTop = 9.5, kFieldBottom = 32.5;

QColor FieldColor(bool secure) { return secure ? QColor(255, 250, 200) : QColor(255, 255, 255); }

// A piece of the address field: [x0, x1) of the picture, rounded at the left
// and/or right end.
void MacField(QPainter& p, double x0, double x1, bool roundLeft, bool roundRight, bool secure) {
  p.setRenderHint(QPainter::Antialiasing);
  const double r = 5;
  QRectF box(x0, kFieldTop, x1 - x0, kFieldBottom - kFieldTop);
  QPainterPath path;
  if (roundLeft && roundRight) {
    path.addRoundedRect(box, r, r);
  } else if (roundLeft) {
    // Left-rounded only: the rounded rectangle is extended 2r (10 px) past x1, so its right-hand
    // rounding falls beyond the slice.
    path.addRoundedRect(QRectF(x0, kFieldTop, x1 - x0 + 2 * r, box.height()), r, r);
    QPainterPath clip;
    // The cut edge lies outside the picture, so that it is not stroked.
    clip.addRect(QRectF(x0 - 1, 0, x1 - x0 + 3, 41));
    path = path.intersected(clip);
  } else if (roundRight) {
    // Mirror of the left case. The rectangle starts 10 px before x0 and the clip keeps x0-3 to
    // x1+1.
    path.addRoundedRect(QRectF(x0 - 2 * r, kFieldTop, x1 - x0 + 2 * r, box.height()), r, r);
    QPainterPath clip;
    clip.addRect(QRectF(x0 - 3, 0, x1 - x0 + 4, 41));
    path = path.intersected(clip);
  } else {
    // Neither end rounded: a plain rectangle 1 px wider on each side, so its vertical edges fall
    // outside a slice that covers the whole picture, as in the middle tile.
    path.addRect(QRectF(x0 - 1, kFieldTop, x1 - x0 + 2, box.height()));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(FieldColor(secure));
  p.drawPath(path);
  // Border: dark above, lighter below, as a field sunk into the bar.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(110, 110, 110), 1));
  p.drawPath(path);
  if (!roundLeft && !roundRight) {
    // Repaints rows 10 to 31 across [x0, x1) with the field colour, leaving the border rows 9 and
    // 32 untouched.
    p.fillRect(QRectF(x0, kFieldTop + 0.5, x1 - x0, box.height() - 1), FieldColor(secure));
  }
  p.setPen(QPen(QColor(0, 0, 0, 30), 1));
  // A faint inner shadow line under the top border. It is shortened by r at each rounded end so it
  // stays inside the curve.
  p.drawLine(QPointF(x0 + (roundLeft ? r : 0), kFieldTop + 1.5), QPointF(x1 - (roundRight ? r : 0), kFieldTop + 1.5));
}

// A round toolbar button with a glyph drawn by `glyph` around the centre.
void MacToolButton(QPainter& p, QPointF c, const std::function<void(QPainter&, QPointF)>& glyph) {
  // The radius-13 disc, 26 px across, fits the 41 px toolbar around its centre row. The glyph is
  // drawn last, over the disc.
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(c - QPointF(0, 13), c + QPointF(0, 13));
  g.setColorAt(0, QColor(252, 252, 252));
  g.setColorAt(0.5, QColor(226, 226, 226));
  g.setColorAt(1, QColor(200, 200, 200));
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(g);
  p.drawEllipse(c, 13, 13);
  glyph(p, c);
}

void ArrowGlyph(QPainter& p, QPointF c, bool left, QColor color) {
  // s mirrors every x offset, so the same outline points left (s = -1) or right. The tip is 8 px
  // from the centre, the head is 14 px tall and the shaft 6 px tall.
  const double s = left ? -1 : 1;
  QPainterPath a;
  a.moveTo(c + QPointF(s * 8, 0));
  a.lineTo(c + QPointF(s * 0.5, -7));
  a.lineTo(c + QPointF(s * 0.5, -3));
  a.lineTo(c + QPointF(s * -7, -3));
  a.lineTo(c + QPointF(s * -7, 3));
  a.lineTo(c + QPointF(s * 0.5, 3));
  a.lineTo(c + QPointF(s * 0.5, 7));
  a.closeSubpath();
  QLinearGradient g(c - QPointF(0, 7), c + QPointF(0, 7));
  g.setColorAt(0, color.lighter(140));
  g.setColorAt(1, color.darker(120));
  p.setPen(QPen(color.darker(170), 1));
  p.setBrush(g);
  p.drawPath(a);
}

void ReloadGlyph(QPainter& p, QPointF c) {
  QColor green(40, 150, 60);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(green.darker(130), 3.2, Qt::SolidLine, Qt::FlatCap));
  // Qt arc angles are in sixteenths of a degree. The arc starts at 60° and sweeps 280°, leaving an
  // 80° gap near the top-right where the arrowhead goes.
  p.drawArc(QRectF(c.x() - 7, c.y() - 7, 14, 14), 60 * 16, 280 * 16);
  QPainterPath head;
  head.moveTo(c + QPointF(2.5, -10.5));
  head.lineTo(c + QPointF(8.5, -6));
  head.lineTo(c + QPointF(2, -2.5));
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(green.darker(130));
  p.drawPath(head);
}

void StopGlyph(QPainter& p, QPointF c) {
  QPainterPath oct;
  for (int i = 0; i < 8; ++i) {
    // Vertices at 22.5° + 45°·i give an octagon with flat top, bottom and sides. At radius 8.5 it
    // fits inside the 13 px button.
    const double a = (22.5 + 45 * i) * 3.14159265 / 180;
    QPointF q = c + QPointF(8.5 * std::cos(a), 8.5 * std::sin(a));
    if (i == 0) oct.moveTo(q);
    else oct.lineTo(q);
  }
  oct.closeSubpath();
  QLinearGradient g(c - QPointF(0, 8), c + QPointF(0, 8));
  g.setColorAt(0, QColor(240, 90, 80));
  g.setColorAt(1, QColor(180, 20, 20));
  p.setPen(QPen(QColor(120, 10, 10), 1));
  p.setBrush(g);
  p.drawPath(oct);
  // The white cross is stroked after the octagon so it sits on top. Each arm runs ±3.5 px from the
  // centre.
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
  p.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
}

void HomeGlyph(QPainter& p, QPointF c) {
  QPainterPath house;
  // The roof peaks 9 px above the centre, and its eaves stick out 3 px beyond the 12 px wide walls
  // at y-1.
  house.moveTo(c + QPointF(0, -9));
  house.lineTo(c + QPointF(9, -1));
  house.lineTo(c + QPointF(6, -1));
  house.lineTo(c + QPointF(6, 8));
  house.lineTo(c + QPointF(-6, 8));
  house.lineTo(c + QPointF(-6, -1));
  house.lineTo(c + QPointF(-9, -1));
  house.closeSubpath();
  QLinearGradient g(c - QPointF(0, 9), c + QPointF(0, 8));
  g.setColorAt(0, QColor(250, 220, 140));
  g.setColorAt(1, QColor(210, 150, 60));
  p.setPen(QPen(QColor(110, 70, 20), 1));
  p.setBrush(g);
  p.drawPath(house);
  // The door is filled last so it covers the wall gradient: 4 px wide, from 2 px below the centre
  // down to the floor at +8.
  p.fillRect(QRectF(c.x() - 2, c.y() + 2, 4, 6), QColor(120, 70, 30));
}

// A sheet of paper with a folded corner (page icon), 14 × 16 from (x, y).
void PageIcon(QPainter& p, double x, double y, QColor accent) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  // Outline coordinates are offset by 0.5 so one-pixel strokes fall on whole pixels. The top-right
  // corner is cut from x+9.5 to x+13.5 for the fold.
  sheet.moveTo(x + 1.5, y + 0.5);
  sheet.lineTo(x + 9.5, y + 0.5);
  sheet.lineTo(x + 13.5, y + 4.5);
  sheet.lineTo(x + 13.5, y + 15.5);
  sheet.lineTo(x + 1.5, y + 15.5);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(100, 100, 100), 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  QPainterPath fold;
  fold.moveTo(x + 9.5, y + 0.5);
  fold.lineTo(x + 9.5, y + 4.5);
  fold.lineTo(x + 13.5, y + 4.5);
  p.drawPath(fold);
  p.setPen(QPen(accent, 1));
  // Four accent lines, 2 px apart, from y+7.5 to y+13.5, stand for text on the page.
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(x + 3.5, y + 7.5 + 2 * i), QPointF(x + 11.5, y + 7.5 + 2 * i));
}

// A padlock, about 10 × 13 from (x, y).
void Padlock(QPainter& p, double x, double y) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 90, 20), 1.8));
  p.setBrush(Qt::NoBrush);
  // The shackle is the upper half (0° to 180°) of a 7 × 9 ellipse. The two short legs continue it
  // down to the body at y+6.
  p.drawArc(QRectF(x + 2, y, 7, 9), 0, 180 * 16);
  p.drawLine(QPointF(x + 2, y + 4.5), QPointF(x + 2, y + 6));
  p.drawLine(QPointF(x + 9, y + 4.5), QPointF(x + 9, y + 6));
  QLinearGradient g(QPointF(x, y + 6), QPointF(x, y + 13));
  g.setColorAt(0, QColor(250, 214, 90));
  g.setColorAt(1, QColor(200, 150, 30));
  p.setPen(QPen(QColor(120, 90, 20), 1));
  p.setBrush(g);
  // The body, 10 × 7 from y+6, is drawn after the shackle and covers its lower ends. The keyhole
  // is filled last.
  p.drawRoundedRect(QRectF(x + 0.5, y + 6, 10, 7), 1.2, 1.2);
  p.fillRect(QRectF(x + 5, y + 8.5, 1.2, 2.5), QColor(100, 70, 10));
}

// The size grip: three short diagonal ridges at the bottom-right corner.
void SizeGrip(QPainter& p, double right, double bottom) {
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 3; ++i) {
    // Ridges sit 4, 8 and 12 px in from the corner. Each has a white line one pixel outside its
    // grey line, so it looks raised.
    const double d = 4 + 4 * i;
    p.setPen(QPen(QColor(255, 255, 255), 1));
    p.drawLine(QPointF(right - d + 1, bottom - 1), QPointF(right - 1, bottom - d + 1));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawLine(QPointF(right - d, bottom - 1), QPointF(right - 1, bottom - d));
  }
}

void MacStatus(QPainter& p, int w, int h) {
  // This gradient runs light at the bottom, the reverse of the toolbar. A dark top row and a
  // highlight row under it separate the bar from the content above.
  VGradient(p, QRectF(0, 0, w, h), {{0, QColor(214, 214, 214)}, {1, QColor(232, 232, 232)}});
  p.fillRect(QRectF(0, 0, w, 1), QColor(140, 140, 140));
  p.fillRect(QRectF(0, 1, w, 1), QColor(246, 246, 246));
}

void MacToolbarLeft(QPainter& p, int w, int h, bool secure) {
  MacToolbar(p, w, h);
  // Button centres are 32 px apart from x = 20 to 148, and 20.5 sits mid-height in the 41 px
  // picture. The address field starts at 196, after the home button's right edge at 161.
  const double cy = 20.5;
  MacToolButton(p, {20, cy}, [](QPainter& q, QPointF c) { ArrowGlyph(q, c, true, QColor(60, 120, 200)); });
  MacToolButton(p, {52, cy}, [](QPainter& q, QPointF c) { ArrowGlyph(q, c, false, QColor(60, 120, 200)); });
  MacToolButton(p, {84, cy}, ReloadGlyph);
  MacToolButton(p, {116, cy}, StopGlyph);
  MacToolButton(p, {148, cy}, HomeGlyph);
  // The left end of the address field with the page icon.
  MacField(p, 196, w, true, false, secure);
  PageIcon(p, 210, 12.5, QColor(90, 140, 210));
  if (secure) {
    // A secure page's field carries a thin golden edge.
    p.fillRect(QRectF(202, kFieldTop + 2, w - 202, 1), QColor(230, 200, 90));
  }
}

void MacToolbarMiddle(QPainter& p, int w, int h, bool secure) {
  MacToolbar(p, w, h);
  MacField(p, 0, w, false, false, secure);
  // Same gold row as the left piece, across the whole 2 px tile, so the stretched middle continues
  // it without a break.
  if (secure) p.fillRect(QRectF(0, kFieldTop + 2, w, 1), QColor(230, 200, 90));
}

void MacToolbarRight(QPainter& p, int w, int h, bool secure) {
  MacToolbar(p, w, h);
  // The secure field ends at 30 rather than 12 to leave room for the padlock at x = 12, which is
  // why the secure picture is 283 px wide and the plain one 265. Everything after the field shifts
  // right by those 18 px.
  const double fieldEnd = secure ? 30 : 12;
  MacField(p, 0, fieldEnd, false, true, secure);
  if (secure) {
    // Stops 5 px short of the field end so the gold row does not run into the rounded right
    // corner.
    p.fillRect(QRectF(0, kFieldTop + 2, fieldEnd - 5, 1), QColor(230, 200, 90));
    Padlock(p, 12, 14);
  }
  // Worked example, plain case: x = 18 puts the go button's centre at 30, then x = 50, so the
  // search field spans 50.5 to 210.5 and the throbber centre sits at 265 - 16 = 249.
  double x = fieldEnd + 6;
  // Go button: a green arrow in a small round button.
  MacToolButton(p, {x + 12, 20.5}, [](QPainter& q, QPointF c) { ArrowGlyph(q, c, false, QColor(50, 160, 60)); });
  x += 32;
  // The search field with its magnifier and the engine's hint.
  const double searchW = 160;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(110, 110, 110), 1));
  p.setBrush(Qt::white);
  // Radius 10 on a 21 px high box makes the search field almost pill-shaped. It is one pixel
  // inside the address field's top and bottom rows.
  p.drawRoundedRect(QRectF(x + 0.5, kFieldTop + 1, searchW, kFieldBottom - kFieldTop - 2), 10, 10);
  p.setPen(QPen(QColor(90, 90, 90), 1.6));
  p.setBrush(Qt::NoBrush);
  // The magnifier is a 4 px ring with a short handle running down and right from it.
  p.drawEllipse(QPointF(x + 12, 19.5), 4, 4);
  p.drawLine(QPointF(x + 15, 22.5), QPointF(x + 18.5, 26));
  // The label starts after the magnifier and is grey, like a hint.
  Text(p, QRectF(x + 24, kFieldTop, searchW - 28, kFieldBottom - kFieldTop), QString::fromUtf8("ウェブ検索"), UiFont(11),
       QColor(150, 150, 150));
  // The activity indicator: a ring of fading dots.
  const QPointF c(w - 16, 20.5);
  for (int i = 0; i < 12; ++i) {
    // Dots are 30° apart on a 7 px ring. Alpha rises by 17 per dot from 40 to 227, so the ring
    // fades in one direction.
    const double a = i * 30 * 3.14159265 / 180;
    QColor dot(80, 80, 80, 40 + i * 17);
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(c + QPointF(7 * std::cos(a), 7 * std::sin(a)), 1.6, 1.6);
  }
}

std::vector<Picture> FirefoxMac() {
  std::vector<Picture> v;
  v.push_back({101, 66, 23, [](QPainter& p, int w, int h) {
                 MacTitle(p, w, h);
                 // The three buttons sit 19 px apart on row 11.5, the middle of the 23 px title
                 // picture.
                 MacButton(p, {13.5, 11.5}, QColor(230, 70, 60), QColor(150, 30, 20));
                 MacButton(p, {32.5, 11.5}, QColor(240, 190, 50), QColor(170, 110, 10));
                 MacButton(p, {51.5, 11.5}, QColor(100, 190, 70), QColor(40, 110, 20));
               }});
  // A 3 px slice of plain title bar that repeats between the end pieces.
  v.push_back({102, 3, 23, MacTitle});
  v.push_back({103, 30, 23, [](QPainter& p, int w, int h) {
                 MacTitle(p, w, h);
                 // The toolbar toggle: a small white lozenge.
                 p.setRenderHint(QPainter::Antialiasing);
                 p.setPen(QPen(QColor(120, 120, 120), 1));
                 // The gradient covers rows 7 to 16 in picture coordinates, the same rows as the
                 // 14 × 8 lozenge drawn below it.
                 QLinearGradient g(0, 7, 0, 16);
                 g.setColorAt(0, Qt::white);
                 g.setColorAt(1, QColor(210, 210, 210));
                 p.setBrush(g);
                 p.drawRoundedRect(QRectF(8.5, 7.5, 14, 8), 4, 4);
               }});
  // Toolbar pieces: ids 104 to 106 are the plain variants and 120 to 122 the secure ones, each as
  // left, middle and right.
  v.push_back({106, 241, 41, [](QPainter& p, int w, int h) { MacToolbarLeft(p, w, h, false); }});
  v.push_back({105, 2, 41, [](QPainter& p, int w, int h) { MacToolbarMiddle(p, w, h, false); }});
  v.push_back({104, 265, 41, [](QPainter& p, int w, int h) { MacToolbarRight(p, w, h, false); }});
  v.push_back({122, 241, 41, [](QPainter& p, int w, int h) { MacToolbarLeft(p, w, h, true); }});
  v.push_back({121, 2, 41, [](QPainter& p, int w, int h) { MacToolbarMiddle(p, w, h, true); }});
  v.push_back({120, 283, 41, [](QPainter& p, int w, int h) { MacToolbarRight(p, w, h, true); }});
  // Two one-pixel-wide solid grey strips of identical content under separate ids.
  v.push_back({108, 1, 14, [](QPainter& p, int w, int h) { p.fillRect(0, 0, w, h, QColor(128, 128, 128)); }});
  v.push_back({107, 1, 14, [](QPainter& p, int w, int h) { p.fillRect(0, 0, w, h, QColor(128, 128, 128)); }});
  v.push_back({110, 30, 19, [](QPainter& p, int w, int h) {
                 MacStatus(p, w, h);
                 // A grey column on the left edge of the status bar's left piece; the right pieces
                 // (111 and 118) have one on their right edge.
                 p.fillRect(QRectF(0, 0, 1, h), QColor(128, 128, 128));
                 // The label starts at x 5, just right of the grey edge column, and its rect
                 // starts at row 2 so it stays clear of the bar's two top rows.
                 Text(p, QRectF(5, 2, w - 5, h - 2), QString::fromUtf8("完了"), UiFont(11), QColor(40, 40, 40));
               }});
  v.push_back({109, 2, 19, MacStatus});
  v.push_back({111, 18, 19, [](QPainter& p, int w, int h) {
                 MacStatus(p, w, h);
                 p.fillRect(QRectF(w - 1, 0, 1, h), QColor(128, 128, 128));
                 SizeGrip(p, w - 1, h);
               }});
  // The secure right piece is 24 px wider than the plain one (111) and fits the padlock before the
  // size grip.
  v.push_back({118, 42, 19, [](QPainter& p, int w, int h) {
                 MacStatus(p, w, h);
                 p.fillRect(QRectF(w - 1, 0, 1, h), QColor(128, 128, 128));
                 Padlock(p, 6, 3.5);
                 SizeGrip(p, w - 1, h);
               }});
  return v;
}

// ---------------------------------------------------------------------------
// ie6-xp

const QColor kXpFace(236, 233, 216);

// The blue caption: a glossy band, lighter at the top, rounded at the top
// corners of the window.
void XpCaption(QPainter& p, int w, int h) {
  // Stops crowd near the top, dipping dark, then to the lightest blue at 10%, then darkening
  // steadily, which gives the glossy band near the top edge.
  VGradient(p, QRectF(0, 0, w, h), {{0, QColor(0, 88, 238)},
                                    {0.1, QColor(61, 149, 255)},
                                    {0.25, QColor(0, 102, 255)},
                                    {0.6, QColor(0, 84, 227)},
                                    {0.9, QColor(0, 72, 209)},
                                    {1, QColor(0, 61, 180)}});
  // The first row is replaced by a single darker blue line.
  p.fillRect(QRectF(0, 0, w, 1), QColor(8, 49, 217));
}

void XpCornerLeft(QPainter& p) {
  // The rounded corner: outside it the picture is white.
  QPainterPath outside;
  // The 9 × 9 corner square minus a circle of radius 9 leaves only the area outside the rounded
  // corner, which is painted white. Antialiasing blends the curve's edge pixels.
  outside.addRect(0, 0, 9, 9);
  QPainterPath round;
  round.addEllipse(QRectF(0, 0, 18, 18));
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(outside.subtracted(round), Qt::white);
}

void XpCornerRight(QPainter& p, int w) {
  QPainterPath outside;
  // Mirror of the left corner, anchored at the picture's right edge w.
  outside.addRect(w - 9, 0, 9, 9);
  QPainterPath round;
  round.addEllipse(QRectF(w - 18, 0, 18, 18));
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(outside.subtracted(round), Qt::white);
}

// A blue globe with an orbit (the browser's window and page icon).
void XpGlobe(QPainter& p, QPointF c, double r) {
  p.setRenderHint(QPainter::Antialiasing);
  // The highlight centre is offset up and left by r/3 and the radius is 1.4r, so the lower right
  // of the disc is the darkest part.
  QRadialGradient g(c - QPointF(r / 3, r / 3), r * 1.4);
  g.setColorAt(0, QColor(170, 220, 255));
  g.setColorAt(0.6, QColor(40, 120, 220));
  g.setColorAt(1, QColor(10, 50, 140));
  p.setPen(QPen(QColor(10, 40, 110), 0.8));
  p.setBrush(g);
  p.drawEllipse(c, r, r);
  p.setPen(QPen(QColor(120, 200, 90), 1.2));
  p.setBrush(Qt::NoBrush);
  // A narrow green ellipse, 0.45r wide and 0.95r tall, reads as a meridian on the globe.
  p.drawEllipse(c, r * 0.45, r * 0.95);
  p.setPen(QPen(QColor(255, 200, 40), 1.6));
  // save and restore keep the translate and rotate local to the orbit, so later drawing uses the
  // caller's coordinates again.
  p.save();
  p.translate(c);
  p.rotate(-25);
  p.drawEllipse(QPointF(0, 0), r * 1.25, r * 0.45);
  p.restore();
}

// A caption button (21 × 21) with a glyph.
void XpCaptionButton(QPainter& p, double x, double y, bool close, int kind) {
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient runs diagonally over the 21 × 21 square, light at the top-left.
  QLinearGradient g(x, y, x + 21, y + 21);
  if (close) {
    g.setColorAt(0, QColor(240, 150, 120));
    g.setColorAt(0.5, QColor(225, 80, 40));
    g.setColorAt(1, QColor(190, 50, 20));
  } else {
    g.setColorAt(0, QColor(120, 170, 255));
    g.setColorAt(0.5, QColor(40, 110, 240));
    g.setColorAt(1, QColor(20, 80, 210));
  }
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(x + 0.5, y + 0.5, 20, 20), 3, 3);
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::SquareCap));
  p.setBrush(Qt::NoBrush);
  // kind 0 draws a bar near the bottom, kind 1 a box whose top 3 rows are filled solid, and any
  // other value a cross. The close flag only picks the red or blue gradient.
  if (kind == 0) {
    p.fillRect(QRectF(x + 5, y + 13, 7, 3), Qt::white);
  } else if (kind == 1) {
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(QRectF(x + 5.5, y + 5.5, 10, 10));
    p.fillRect(QRectF(x + 5.5, y + 5.5, 10, 3), Qt::white);
  } else {
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x + 6, y + 6), QPointF(x + 15, y + 15));
    p.drawLine(QPointF(x + 6, y + 15), QPointF(x + 15, y + 6));
  }
}

void XpMenuFace(QPainter& p, int w, int h) {
  p.fillRect(0, 0, w, h, kXpFace);
  // The white bottom row and the darker row above it form a ridge under the menu bar.
  p.fillRect(QRectF(0, h - 1, w, 1), QColor(255, 255, 255));
  p.fillRect(QRectF(0, h - 2, w, 1), QColor(200, 196, 178));
}

// The blue window frame at the left or right of a band (3 px here, the rest
// of the 6 px side is the band itself).
void XpSideFrame(QPainter& p, int w, int h, bool left, int width = 4) {
  // The strip is `width` px wide, 4 by default. Its gradient starts darkest at the outer edge (x =
  // 0 on the left, x = w on the right) and lightens inwards.
  QLinearGradient g(left ? 0 : w, 0, left ? width : w - width, 0);
  g.setColorAt(0, QColor(0, 25, 207));
  g.setColorAt(1, QColor(22, 96, 232));
  p.fillRect(QRectF(left ? 0 : w - width, 0, width, h), g);
}

void Chevron(QPainter& p, double x, double y) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 0), 1.4));
  for (int i = 0; i < 2; ++i) {
    // Two ">" marks 4 px apart, each 3 px wide and 6 px tall, with the top-left of the first at
    // (x, y).
    const double dx = x + 4 * i;
    p.drawLine(QPointF(dx, y), QPointF(dx + 3, y + 3));
    p.drawLine(QPointF(dx + 3, y + 3), QPointF(dx, y + 6));
  }
}

void XpToolFace(QPainter& p, int w, int h) {
  VGradient(p, QRectF(0, 0, w, h), {{0, QColor(248, 247, 241)}, {1, QColor(228, 224, 205)}});
  // The bottom edge row is filled before the top highlight row, so in a one-row picture the white
  // row would win.
  p.fillRect(QRectF(0, h - 1, w, 1), QColor(200, 196, 178));
  p.fillRect(QRectF(0, 0, w, 1), QColor(255, 255, 255));
}

// A round green button with an arrow (back, forward, go).
void XpRoundArrow(QPainter& p, QPointF c, double r, bool left, bool enabled = true) {
  p.setRenderHint(QPainter::Antialiasing);
  // The highlight is offset up by r/2 and left by r/3. A disabled button gets a flat grey gradient
  // and a grey outline.
  QRadialGradient g(c - QPointF(r / 3, r / 2), r * 1.5);
  if (enabled) {
    g.setColorAt(0, QColor(200, 245, 170));
    g.setColorAt(0.6, QColor(70, 170, 50));
    g.setColorAt(1, QColor(30, 110, 20));
  } else {
    g.setColorAt(0, QColor(240, 240, 240));
    g.setColorAt(1, QColor(170, 170, 170));
  }
  p.setPen(QPen(enabled ? QColor(30, 90, 20) : QColor(140, 140, 140), 1));
  p.setBrush(g);
  p.drawEllipse(c, r, r);
  const double s = left ? -1 : 1;
  QPainterPath a;
  // The arrow scales with r: the tip at 0.6r, a head 1.0r tall and a shaft 0.44r tall reaching
  // back 0.5r.
  a.moveTo(c + QPointF(s * r * 0.6, 0));
  a.lineTo(c + QPointF(0, -r * 0.5));
  a.lineTo(c + QPointF(0, -r * 0.22));
  a.lineTo(c + QPointF(-s * r * 0.5, -r * 0.22));
  a.lineTo(c + QPointF(-s * r * 0.5, r * 0.22));
  a.lineTo(c + QPointF(0, r * 0.22));
  a.lineTo(c + QPointF(0, r * 0.5));
  a.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(a);
}

void XpSeparator(QPainter& p, double x, int h) {
  // A dark column beside a white one forms a two-pixel groove. It is inset 5 px from the top and
  // bottom, so its height is h - 10.
  p.fillRect(QRectF(x, 5, 1, h - 10), QColor(197, 194, 178));
  p.fillRect(QRectF(x + 1, 5, 1, h - 10), Qt::white);
}

void DropArrow(QPainter& p, double x, double y) {
  QPainterPath t;
  // A downward triangle 5 px wide and 3 px tall, with its top-left corner at (x, y).
  t.moveTo(x, y);
  t.lineTo(x + 5, y);
  t.lineTo(x + 2.5, y + 3);
  t.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawPath(t);
}

void XpToolbar(QPainter& p, int w, int h) {
  XpToolFace(p, w, h);
  const QFont label = UiFont(11);
  const QColor ink(0, 0, 0);
  // x is the running left edge of the next item, and each block moves it on by its width. Worked
  // values: 74 after back, 114 after forward, 212 after home, 280 after search, 372 after
  // favourites, 448 after mail and 546 after discuss, so the last figure ends near 571 inside the
  // 642 px picture.
  double x = 4;
  // Back with its label and drop-down.
  XpRoundArrow(p, {x + 14, 20}, 12, true);
  Text(p, QRectF(x + 30, 0, 34, h), QString::fromUtf8("戻る"), label, ink);
  DropArrow(p, x + 60, 19);
  x += 70;
  // The forward button is drawn disabled (grey) and has no label.
  XpRoundArrow(p, {x + 14, 20}, 12, false, false);
  DropArrow(p, x + 30, 19);
  x += 40;
  XpSeparator(p, x, h);
  x += 6;
  // Stop: a white page with a red cross.
  PageIcon(p, x + 6, 11, QColor(150, 150, 150));
  // PageIcon has already turned antialiasing on; setting it here keeps the cross smooth even
  // without it.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(210, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x + 14, 20), QPointF(x + 22, 28));
  p.drawLine(QPointF(x + 14, 28), QPointF(x + 22, 20));
  x += 30;
  // Refresh: a page with two green turning arrows.
  PageIcon(p, x + 6, 11, QColor(150, 150, 150));
  p.setPen(QPen(QColor(40, 150, 40), 2.2));
  p.setBrush(Qt::NoBrush);
  // Two 150° arcs on the same 10 px circle, starting at 30° and 210°, leave two 30° gaps that read
  // as a pair of turning arrows.
  p.drawArc(QRectF(x + 13, 18, 10, 10), 30 * 16, 150 * 16);
  p.drawArc(QRectF(x + 13, 18, 10, 10), 210 * 16, 150 * 16);
  x += 30;
  // Home.
  HomeGlyph(p, {x + 14, 20});
  x += 32;
  XpSeparator(p, x, h);
  x += 6;
  // Search: a magnifier.
  p.setPen(QPen(QColor(60, 60, 60), 2.4));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QPointF(x + 12, 17), 6.5, 6.5);
  p.setPen(QPen(QColor(140, 90, 30), 3.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x + 17, 22), QPointF(x + 22, 27));
  Text(p, QRectF(x + 28, 0, 30, h), QString::fromUtf8("検索"), label, ink);
  x += 62;
  // Favourites: a yellow star.
  {
    QPainterPath star;
    const QPointF c(x + 13, 20);
    for (int i = 0; i < 10; ++i) {
      // Ten points start straight up (-90°) and step 36°. Even steps use the outer radius 10 and
      // odd steps the inner radius 4.2, which gives a five-pointed star.
      const double a = (-90 + 36 * i) * 3.14159265 / 180;
      const double r = i % 2 ? 4.2 : 10;
      QPointF q = c + QPointF(r * std::cos(a), r * std::sin(a));
      if (i == 0) star.moveTo(q);
      else star.lineTo(q);
    }
    star.closeSubpath();
    QLinearGradient g(c - QPointF(0, 10), c + QPointF(0, 10));
    g.setColorAt(0, QColor(255, 240, 120));
    g.setColorAt(1, QColor(230, 160, 20));
    p.setPen(QPen(QColor(150, 100, 10), 1));
    p.setBrush(g);
    p.drawPath(star);
  }
  Text(p, QRectF(x + 27, 0, 64, h), QString::fromUtf8("お気に入り"), label, ink);
  x += 92;
  // History: a clock.
  p.setPen(QPen(QColor(40, 90, 40), 1.2));
  p.setBrush(QColor(245, 255, 240));
  p.drawEllipse(QPointF(x + 13, 20), 9, 9);
  p.setPen(QPen(QColor(30, 30, 30), 1.6, Qt::SolidLine, Qt::RoundCap));
  // The hands run up to 12 o'clock and down-right toward about 4 o'clock, both from the dial
  // centre at (x+13, 20).
  p.drawLine(QPointF(x + 13, 20), QPointF(x + 13, 14));
  p.drawLine(QPointF(x + 13, 20), QPointF(x + 17, 22));
  x += 32;
  XpSeparator(p, x, h);
  x += 6;
  // Mail: an envelope with a drop-down.
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(QColor(255, 252, 235));
  p.drawRect(QRectF(x + 4.5, 13.5, 18, 13));
  // The flap is two lines from the top corners meeting at the middle of the envelope at y 21.
  p.drawLine(QPointF(x + 4.5, 13.5), QPointF(x + 13.5, 21));
  p.drawLine(QPointF(x + 22.5, 13.5), QPointF(x + 13.5, 21));
  DropArrow(p, x + 27, 19);
  x += 38;
  // Print: a printer.
  p.setPen(QPen(QColor(80, 80, 80), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(x + 8.5, 10.5, 11, 8));
  // The printer body's gradient is in picture coordinates, rows 17 to 27, matching the rounded
  // body drawn next.
  QLinearGradient pg(0, 17, 0, 27);
  pg.setColorAt(0, QColor(220, 220, 220));
  pg.setColorAt(1, QColor(150, 150, 150));
  p.setBrush(pg);
  p.drawRoundedRect(QRectF(x + 4.5, 17.5, 19, 9), 2, 2);
  // A small green light on the printer body.
  p.fillRect(QRectF(x + 18, 20, 3, 2), QColor(60, 200, 60));
  x += 32;
  // Edit: a page with a pencil.
  PageIcon(p, x + 5, 11, QColor(120, 150, 200));
  p.setPen(QPen(QColor(200, 120, 30), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x + 14, 27), QPointF(x + 23, 17));
  x += 32;
  // Discuss: two speech bubbles.
  p.setPen(QPen(QColor(70, 100, 160), 1));
  p.setBrush(QColor(230, 240, 255));
  // The second bubble is offset 7 px right and 7 px down and painted after, so it overlaps the
  // first.
  p.drawEllipse(QRectF(x + 3.5, 11.5, 15, 10));
  p.setBrush(QColor(255, 245, 210));
  p.drawEllipse(QRectF(x + 10.5, 18.5, 15, 10));
  x += 34;
  // Messenger: a small figure.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 160, 60));
  p.drawEllipse(QPointF(x + 11, 15), 4, 4);
  p.drawRoundedRect(QRectF(x + 5, 20, 12, 9), 4, 4);
  p.setBrush(QColor(40, 110, 220));
  p.drawEllipse(QPointF(x + 19, 16), 3.5, 3.5);
  p.drawRoundedRect(QRectF(x + 14, 21, 11, 8), 4, 4);
}

void XpAddressFace(QPainter& p, int w, int h) {
  p.fillRect(0, 0, w, h, kXpFace);
  // A white top row and a dark bottom row frame the address bar, the reverse of the menu face.
  p.fillRect(QRectF(0, 0, w, 1), QColor(255, 255, 255));
  p.fillRect(QRectF(0, h - 1, w, 1), QColor(200, 196, 178));
}

// The address field's frame between rows 2 and 22.
void XpFieldBand(QPainter& p, double x0, double x1) {
  // White fill over rows 2 to 22, with blue-grey lines on rows 2 and 22 only. The vertical ends
  // are left to the callers.
  p.fillRect(QRectF(x0, 2, x1 - x0, 21), Qt::white);
  p.fillRect(QRectF(x0, 2, x1 - x0, 1), QColor(127, 157, 185));
  p.fillRect(QRectF(x0, 22, x1 - x0, 1), QColor(127, 157, 185));
}

void XpStatusFace(QPainter& p, int w, int h) {
  // The status bar (rows 0..21) above the window's bottom frame (22..29).
  VGradient(p, QRectF(0, 0, w, 22), {{0, QColor(244, 242, 232)}, {1, kXpFace}});
  // Only the first row gets the dark separator line. The status gradient ends in the face colour
  // at row 22, where the blue frame gradient begins.
  p.fillRect(QRectF(0, 0, w, 1), QColor(200, 196, 178));
  QLinearGradient g(0, 22, 0, h);
  g.setColorAt(0, QColor(22, 96, 232));
  g.setColorAt(1, QColor(0, 25, 160));
  // The frame gradient fills rows 22 to h and darkens downward.
  p.fillRect(QRectF(0, 22, w, h - 22), g);
}

void XpPanel(QPainter& p, double x0, double x1) {
  // A dark left column and a white right column over rows 3 to 19 give each status panel a sunken
  // look.
  p.fillRect(QRectF(x0, 3, 1, 17), QColor(172, 168, 153));
  p.fillRect(QRectF(x1 - 1, 3, 1, 17), Qt::white);
}

void XpZone(QPainter& p, int w, int h, bool secure) {
  XpStatusFace(p, w, h);
  // Four empty panels, then (secure) the padlock panel, then the zone.
  double x = 0;
  const double zoneW = 120;
  // Worked example: the plain picture is 213 px, so panels = 213 - 120 = 93; the secure one is 261
  // px, so 261 - 120 - 48 = 93 as well. The four empty panels are therefore 23.25 px wide in both,
  // and the zone always takes the last 120 px.
  const double panels = w - zoneW - (secure ? 48 : 0);
  for (int i = 0; i < 4; ++i) {
    XpPanel(p, x + 1, x + panels / 4 - 1);
    x += panels / 4;
  }
  if (secure) {
    XpPanel(p, x + 1, x + 47);
    // The padlock sits inside a 48 px panel, starting 18 px in and 4.5 px down.
    Padlock(p, x + 18, 4.5);
    x += 48;
  }
  // The zone panel reaches the picture's right edge, so its white right column is the last pixel
  // column.
  XpPanel(p, x + 1, w);
  XpGlobe(p, {x + 14, 11.5}, 6.5);
  Text(p, QRectF(x + 25, 1, zoneW - 26, 21), QString::fromUtf8("インターネット"), UiFont(11), QColor(0, 0, 0));
}

std::vector<Picture> Ie6Xp() {
  std::vector<Picture> v;
  v.push_back({101, 26, 30, [](QPainter& p, int w, int h) {
                 XpCaption(p, w, h);
                 XpCornerLeft(p);
                 // The window icon sits at (14, 15), the centre of the caption's height.
                 XpGlobe(p, {14, 15}, 7);
               }});
  v.push_back({102, 1, 30, XpCaption});
  v.push_back({103, 74, 30, [](QPainter& p, int w, int h) {
                 XpCaption(p, w, h);
                 XpCornerRight(p, w);
                 // Buttons are 23 px apart from x = 2, so the close button ends at 69 in the 74 px
                 // picture.
                 XpCaptionButton(p, 2, 5, false, 0);
                 XpCaptionButton(p, 25, 5, false, 1);
                 XpCaptionButton(p, 48, 5, true, 2);
               }});
  v.push_back({104, 378, 23, [](QPainter& p, int w, int h) {
                 XpMenuFace(p, w, h);
                 XpSideFrame(p, w, h, true);
                 // Menu titles in Japanese, each ending in its access key in parentheses, as the
                 // surrounding labels do.
                 const char* menus[] = {"ファイル(F)", "編集(E)", "表示(V)", "お気に入り(A)", "ツール(T)", "ヘルプ(H)"};
                 const QFont f = UiFont(11);
                 // The font is set before the loop so fontMetrics measures with the same font Text
                 // draws with.
                 p.setFont(f);
                 double x = 9;
                 for (const char* m : menus) {
                   const QString s = QString::fromUtf8(m);
                   Text(p, QRectF(x, 0, 200, h - 1), s, f, QColor(0, 0, 0));
                   // Each title moves x on by its measured advance plus a 10 px gap, so spacing
                   // follows the font actually found at build time.
                   x += p.fontMetrics().horizontalAdvance(s) + 10;
                 }
               }});
  v.push_back({106, 1, 23, XpMenuFace});
  v.push_back({105, 45, 23, [](QPainter& p, int w, int h) {
                 XpMenuFace(p, w, h);
                 // The throbber box: a globe on a darker tile.
                 QLinearGradient g(0, 0, 0, h);
                 g.setColorAt(0, QColor(250, 250, 250));
                 g.setColorAt(1, QColor(210, 206, 190));
                 // The throbber tile is 37 px wide from x 4 and drops one row at the top and
                 // bottom. The dark column on its left edge sets it off from the menu face.
                 p.fillRect(QRectF(4, 1, 37, h - 2), g);
                 p.fillRect(QRectF(4, 1, 1, h - 2), QColor(172, 168, 153));
                 XpGlobe(p, {23, 11.5}, 7.5);
                 XpSideFrame(p, w, h, false);
               }});
  v.push_back({121, 22, 23, [](QPainter& p, int w, int h) {
                 XpMenuFace(p, w, h);
                 // The overflow chevron at the right end of the menu band.
                 Chevron(p, 7, 8);
               }});
  v.push_back({107, 642, 40, [](QPainter& p, int w, int h) {
                 XpToolbar(p, w, h);
                 XpSideFrame(p, w, h, true);
               }});
  // A one-pixel slice of the toolbar face that repeats between the end pieces.
  v.push_back({108, 1, 40, XpToolFace});
  v.push_back({109, 4, 40, [](QPainter& p, int w, int h) {
                 XpToolFace(p, w, h);
                 XpSideFrame(p, w, h, false);
               }});
  v.push_back({119, 22, 40, [](QPainter& p, int w, int h) {
                 XpToolFace(p, w, h);
                 Chevron(p, 7, 17);
               }});
  v.push_back({110, 86, 25, [](QPainter& p, int w, int h) {
                 XpAddressFace(p, w, h);
                 XpSideFrame(p, w, h, true);
                 // The label gets the smaller 10 px font so it fits before the field, which starts
                 // at 66.
                 Text(p, QRectF(7, 0, 60, h), QString::fromUtf8("アドレス(D)"), UiFont(10), QColor(0, 0, 0));
                 XpFieldBand(p, 66, w);
                 // The field band draws no vertical ends, so the field's left border column at 66
                 // is filled here.
                 p.fillRect(QRectF(66, 2, 1, 21), QColor(127, 157, 185));
                 PageIcon(p, 70, 4.5, QColor(60, 120, 210));
               }});
  v.push_back({111, 1, 25, [](QPainter& p, int w, int h) {
                 XpAddressFace(p, w, h);
                 XpFieldBand(p, 0, w);
               }});
  v.push_back({124, 119, 25, [](QPainter& p, int w, int h) {
                 XpAddressFace(p, w, h);
                 // Only the first 18 px are field. The blue column at 17, filled below, closes its
                 // right end, and the drop-down button fills most of it.
                 XpFieldBand(p, 0, 18);
                 // The drop-down button inside the field's right end.
                 QLinearGradient g(0, 3, 0, 22);
                 g.setColorAt(0, QColor(200, 220, 255));
                 g.setColorAt(1, QColor(150, 180, 240));
                 p.setRenderHint(QPainter::Antialiasing);
                 p.setPen(QPen(QColor(120, 150, 210), 1));
                 p.setBrush(g);
                 p.drawRoundedRect(QRectF(1.5, 3.5, 15, 18), 2, 2);
                 DropArrow(p, 6.5, 11.5);
                 p.fillRect(QRectF(17, 2, 1, 21), QColor(127, 157, 185));
                 // Go: a green arrow and its label.
                 XpRoundArrow(p, {30, 12.5}, 8.5, false);
                 Text(p, QRectF(41, 0, 30, h), QString::fromUtf8("移動"), UiFont(11), QColor(0, 0, 0));
                 // Passing h + 4 makes the groove 19 px tall, from row 5 to row 23, so it nearly
                 // reaches the bottom of the 25 px picture.
                 XpSeparator(p, 72, h + 4);
                 Text(p, QRectF(78, 0, 34, h), QString::fromUtf8("リンク"), UiFont(11), QColor(0, 0, 0));
                 Chevron(p, 110, 10);
               }});
  v.push_back({112, 17, 25, [](QPainter& p, int w, int h) {
                 XpAddressFace(p, w, h);
                 XpSideFrame(p, w, h, false);
               }});
  // A 6 × 1 slice of the left window frame, stretched down the window's side. The gradient runs
  // outer to inner and ends in a pale column at the inner edge.
  v.push_back({113, 6, 1, [](QPainter& p, int w, int h) {
                 QLinearGradient g(0, 0, w, 0);
                 g.setColorAt(0, QColor(0, 25, 207));
                 g.setColorAt(1, QColor(22, 96, 232));
                 p.fillRect(QRectF(0, 0, w, h), g);
                 p.fillRect(QRectF(w - 1, 0, 1, h), QColor(127, 157, 185));
               }});
  v.push_back({114, 6, 1, [](QPainter& p, int w, int h) {
                 // Mirror of 113 for the right side: the gradient starts at x = w and the pale
                 // column is at x 0.
                 QLinearGradient g(w, 0, 0, 0);
                 g.setColorAt(0, QColor(0, 25, 207));
                 g.setColorAt(1, QColor(22, 96, 232));
                 p.fillRect(QRectF(0, 0, w, h), g);
                 p.fillRect(QRectF(0, 0, 1, h), QColor(127, 157, 185));
               }});
  v.push_back({116, 136, 30, [](QPainter& p, int w, int h) {
                 XpStatusFace(p, w, h);
                 XpSideFrame(p, w, h, true);
                 PageIcon(p, 8, 3.5, QColor(60, 120, 210));
                 // Both label rects span rows 1 to 21, the status rows above the blue frame band.
                 Text(p, QRectF(25, 1, w - 25, 21), QString::fromUtf8("ページが表示されました"), UiFont(10),
                      QColor(0, 0, 0));
               }});
  v.push_back({117, 1, 30, XpStatusFace});
  v.push_back({125, 213, 30, [](QPainter& p, int w, int h) { XpZone(p, w, h, false); }});
  v.push_back({126, 261, 30, [](QPainter& p, int w, int h) { XpZone(p, w, h, true); }});
  v.push_back({115, 17, 30, [](QPainter& p, int w, int h) {
                 XpStatusFace(p, w, h);
                 // The grip's corner is at (12, 21), inside the status rows and left of the 4 px
                 // side frame, which is drawn after it.
                 SizeGrip(p, w - 5, 21);
                 XpSideFrame(p, w, h, false);
               }});
  return v;
}

bool Write(const std::vector<Picture>& pictures, const char* out, const char* previews) {
  std::string text = "// Generated by skin_art: the frame pictures, 24-bit bottom-up DIB rows.\n";
  std::string table = "const ArtPicture kArt[] = {\n";
  for (const Picture& pic : pictures) {
    QImage img(pic.width, pic.height, QImage::Format_RGB32);
    // The white fill shows through wherever a paint callback leaves pixels untouched, including
    // the corners that XpCornerLeft and XpCornerRight paint white on purpose.
    img.fill(Qt::white);
    {
      // The painter lives only inside this block; it finishes when destroyed, before the image is
      // saved or read.
      QPainter p(&img);
      pic.paint(p, pic.width, pic.height);
    }
    // Writes <previews>/<id>.png; the return value of save is not checked, so only writing the
    // include file affects the result.
    if (previews) img.save(QString("%1/%2.png").arg(previews).arg(pic.id));
    // Rows are padded to a multiple of 4 bytes. Width 1 gives (24 + 31) / 32 × 4 = 4 bytes, three
    // for the pixel and one zero pad; width 66 gives 200 bytes, 198 of pixel data and 2 of pad.
    const int stride = ((pic.width * 24 + 31) / 32) * 4;
    text += "const unsigned char kArt" + std::to_string(pic.id) + "[] = {";
    int n = 0;
    // Rows are written from the bottom of the image up, the order a bottom-up DIB stores them.
    for (int row = pic.height - 1; row >= 0; --row) {
      const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(row));
      for (int x = 0; x < stride; ++x) {
        int byte = 0;
        if (x < pic.width * 3) {
          const QRgb c = line[x / 3];
          // Byte x belongs to pixel x / 3. Within a pixel the order is blue, green, red; bytes
          // past width × 3 stay 0 as padding.
          byte = x % 3 == 0 ? qBlue(c) : x % 3 == 1 ? qGreen(c) : qRed(c);
        }
        // n counts bytes across the whole picture, not per row, so a new output line starts every
        // 24 values regardless of stride.
        if (n++ % 24 == 0) text += "\n   ";
        text += " " + std::to_string(byte) + ",";
      }
    }
    text += "\n};\n";
    // The table entries are built in vector order and appended after all arrays, so every kArt
    // array is declared before the table refers to it.
    table += "    {" + std::to_string(pic.id) + ", " + std::to_string(pic.width) + ", " + std::to_string(pic.height) +
             ", kArt" + std::to_string(pic.id) + "},\n";
  }
  // The output names ArtPicture without defining it, so that type has to be declared wherever this
  // text is included.
  text += table + "};\n";
  // Opened in binary mode so the text is written byte for byte. The whole text is built in memory
  // first, so nothing is written until every picture has been painted.
  FILE* f = std::fopen(out, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even when fwrite came up short, and success needs both the full write and a clean
  // close.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The preview directory is optional, so two arguments after the program name are the minimum.
  if (argc < 3) {
    std::fprintf(stderr, "usage: skin_art firefox-mac|ie6-xp OUT.inc [PREVIEW_DIR]\n");
    return 64;
  }
  // Created before any picture is painted, because Qt fonts and text drawing need a GUI
  // application object.
  QGuiApplication app(argc, argv);
  const std::string skin = argv[1];
  std::vector<Picture> pictures;
  if (skin == "firefox-mac") pictures = FirefoxMac();
  else if (skin == "ie6-xp") pictures = Ie6Xp();
  else {
    std::fprintf(stderr, "skin_art: unknown skin %s\n", skin.c_str());
    return 64;
  }
  // argv[3] is passed only when present; a null previews pointer turns PNG saving off in Write.
  if (!Write(pictures, argv[2], argc > 3 ? argv[3] : nullptr)) {
    std::fprintf(stderr, "skin_art: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
