// Renders the program's pictures from their SVG sources in resources/images:
// each <name>.svg becomes <name>.png at the size of its view box and
// <name>_2x.png at twice that size. Only the small part of SVG that the
// sources use is understood: path (M, L, H, V, C, Q, Z and their relative
// forms), rect, circle, ellipse, line, polyline and polygon, with fill,
// stroke, stroke-width, stroke-linecap, stroke-linejoin and opacity.
//
// Usage: ks_draw_icons <folder of the svg files>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// Picks every number out of a text and skips whatever stands between them, so commas, spaces and
// line breaks all separate. A sign or a second point also starts a new number: "10-5" gives 10 and
// -5, and "1.5.5" gives 1.5 and 0.5. A text without numbers gives an empty list.
QVector<double> numbers(const QString& text)
{
    QVector<double> values;
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    auto it = number.globalMatch(text);
    while (it.hasNext())
        values << it.next().captured().toDouble();
    return values;
}

// Appends the segments of one path command with its arguments.
void pathCommand(QPainterPath& path, QChar cmd, const QVector<double>& a, QPointF& current, QPointF& start)
{
    // A lower case letter means relative coordinates, measured from the current point. The caller
    // keeps current and start between calls, so each branch must leave current at the end of what
    // it has drawn.
    const bool rel = cmd.isLower();
    switch (cmd.toUpper().toLatin1()) {
    case 'M':
        // Only the first pair moves; further pairs draw lines, as SVG prescribes. "m 10 10 5 0" at
        // the beginning of a path moves to (10, 10) and draws a line to (15, 10). The loop
        // condition drops an incomplete last pair.
        for (int i = 0; i + 1 < a.size(); i += 2) {
            const QPointF p = (rel ? current : QPointF()) + QPointF(a[i], a[i + 1]);
            if (i == 0) {
                path.moveTo(p);
                start = p;
            } else {
                path.lineTo(p);
            }
            current = p;
        }
        break;
    case 'L':
        for (int i = 0; i + 1 < a.size(); i += 2) {
            current = (rel ? current : QPointF()) + QPointF(a[i], a[i + 1]);
            path.lineTo(current);
        }
        break;
    case 'H':
        // Only x changes and y stays at the current point; V does the reverse.
        for (double x : a) {
            current.setX(rel ? current.x() + x : x);
            path.lineTo(current);
        }
        break;
    case 'V':
        for (double y : a) {
            current.setY(rel ? current.y() + y : y);
            path.lineTo(current);
        }
        break;
    case 'C':
        for (int i = 0; i + 5 < a.size(); i += 6) {
            // Both control points and the end are relative to the point before the segment, so
            // current may change only after the curve is added. From (20, 20), "c 0 5 10 5 10 0"
            // has the control points (20, 25) and (30, 25) and ends at (30, 20).
            const QPointF o = rel ? current : QPointF();
            const QPointF end = o + QPointF(a[i + 4], a[i + 5]);
            path.cubicTo(o + QPointF(a[i], a[i + 1]), o + QPointF(a[i + 2], a[i + 3]), end);
            current = end;
        }
        break;
    case 'Q':
        for (int i = 0; i + 3 < a.size(); i += 4) {
            const QPointF o = rel ? current : QPointF();
            const QPointF end = o + QPointF(a[i + 2], a[i + 3]);
            path.quadTo(o + QPointF(a[i], a[i + 1]), end);
            current = end;
        }
        break;
    case 'Z':
        path.closeSubpath();
        // After closing, the current point is the start of the subpath again, and a relative
        // command that follows is measured from there.
        current = start;
        break;
    default:
        std::fprintf(stderr, "unsupported path command %c\n", cmd.toLatin1());
    }
}

QPainterPath parsePath(const QString& d)
{
    QPainterPath path;
    QPointF current;
    QPointF start;
    // Splits the text into a command letter and everything up to the next one: "M10 10h5v5z" gives
    // M with "10 10", h with "5", v with "5" and z with nothing. The e of an exponent is not a
    // command letter and stays with its number.
    static const QRegularExpression command(QStringLiteral("([MmLlHhVvCcQqZz])([^MmLlHhVvCcQqZz]*)"));
    auto it = command.globalMatch(d);
    while (it.hasNext()) {
        const auto m = it.next();
        pathCommand(path, m.captured(1).at(0), numbers(m.captured(2)), current, start);
    }
    return path;
}

// Pairs up the numbers, so "0,0 10,0 10,5" gives three points; a single number left at the end is
// dropped.
QPolygonF points(const QString& text)
{
    const QVector<double> v = numbers(text);
    QPolygonF polygon;
    for (int i = 0; i + 1 < v.size(); i += 2)
        polygon << QPointF(v[i], v[i + 1]);
    return polygon;
}

// The shape of one element, or an empty path for an element that draws nothing.
QPainterPath shape(const QXmlStreamReader& xml, bool& closed)
{
    const QXmlStreamAttributes at = xml.attributes();
    // A missing attribute reads as 0, which is also SVG's default for positions such as cx or x1.
    auto num = [&](const char* name) { return at.value(QLatin1String(name)).toDouble(); };
    const QStringRef name = xml.name();
    QPainterPath path;
    // Only line and polyline clear this flag. It decides the default fill in drawElement, so a
    // path counts as closed even when it has no Z.
    closed = true;
    if (name == QLatin1String("path")) {
        path = parsePath(at.value(QLatin1String("d")).toString());
    } else if (name == QLatin1String("rect")) {
        const double rx = num("rx");
        path.addRoundedRect(QRectF(num("x"), num("y"), num("width"), num("height")), rx, rx);
    } else if (name == QLatin1String("circle")) {
        path.addEllipse(QPointF(num("cx"), num("cy")), num("r"), num("r"));
    } else if (name == QLatin1String("ellipse")) {
        path.addEllipse(QPointF(num("cx"), num("cy")), num("rx"), num("ry"));
    } else if (name == QLatin1String("line")) {
        path.moveTo(num("x1"), num("y1"));
        path.lineTo(num("x2"), num("y2"));
        closed = false;
    } else if (name == QLatin1String("polyline") || name == QLatin1String("polygon")) {
        const QPolygonF p = points(at.value(QLatin1String("points")).toString());
        path.addPolygon(p);
        closed = name == QLatin1String("polygon");
        if (closed)
            path.closeSubpath();
    }
    return path;
}

void drawElement(QPainter& painter, const QXmlStreamReader& xml)
{
    bool closed = true;
    const QPainterPath path = shape(xml, closed);
    // Elements that are no shapes, such as groups, end here before the painter is touched.
    if (path.isEmpty())
        return;
    const QXmlStreamAttributes at = xml.attributes();
    // Treats an empty attribute like a missing one. Only the element's own attributes are looked
    // up, so a fill or stroke has to stand on the shape itself, not on a group around it.
    auto text = [&](const char* name, const char* fallback) {
        const QString v = at.value(QLatin1String(name)).toString();
        return v.isEmpty() ? QString::fromLatin1(fallback) : v;
    };
    // Paired with restore() below, so that opacity, brush and pen do not carry over to the next
    // element, while the view box transform set in render stays in force.
    painter.save();
    painter.setOpacity(text("opacity", "1").toDouble());
    const QString fill = text("fill", closed ? "#000000" : "none");
    painter.setBrush(fill == QLatin1String("none") ? QBrush(Qt::NoBrush) : QBrush(QColor(fill)));
    const QString stroke = text("stroke", "none");
    if (stroke == QLatin1String("none")) {
        painter.setPen(Qt::NoPen);
    } else {
        // The width is in view box units and grows with the painter's scale: a stroke of 2 is 4
        // pixels wide in the _2x picture.
        QPen pen(QColor(stroke), text("stroke-width", "1").toDouble());
        const QString cap = text("stroke-linecap", "butt");
        pen.setCapStyle(cap == QLatin1String("round") ? Qt::RoundCap
                        : cap == QLatin1String("square") ? Qt::SquareCap : Qt::FlatCap);
        const QString join = text("stroke-linejoin", "miter");
        pen.setJoinStyle(join == QLatin1String("round") ? Qt::RoundJoin
                         : join == QLatin1String("bevel") ? Qt::BevelJoin : Qt::MiterJoin);
        painter.setPen(pen);
    }
    painter.drawPath(path);
    painter.restore();
}

// Draws one picture at one scale. The source is read anew for each scale, so the larger picture is
// drawn from the shapes and not enlarged from the smaller one. Returns false if the file cannot be
// opened or parsed, has no usable view box, or the PNG cannot be saved.
bool render(const QString& svgPath, int scale, const QString& pngPath)
{
    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    // Declared before the painter so that it is destroyed after it; an early return may leave the
    // painter still active on this image.
    QImage image;
    QPainter painter;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("svg")) {
            const QVector<double> box = numbers(xml.attributes().value(QLatin1String("viewBox")).toString());
            if (box.size() != 4)
                return false;
            // A view box of "0 0 24 24" gives 24 by 24 pixels at scale 1 and 48 by 48 at scale 2;
            // fractions of a pixel are cut off.
            image = QImage(int(box[2] * scale), int(box[3] * scale), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, so the background has to be cleared first.
            image.fill(Qt::transparent);
            painter.begin(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            // Qt applies the transform set last to a point first, so the origin is removed in view
            // box units and the result is then scaled. With a view box starting at (10, 10) and
            // scale 2, the point (12, 10) lands on pixel (4, 0).
            painter.translate(-box[0], -box[1]);
        } else if (painter.isActive()) {
            drawElement(painter, xml);
        }
    }
    // The painter is inactive if no svg element was found or the image has no size. A parse error
    // also ends the loop, and stopping here keeps a half drawn picture from being saved.
    if (!painter.isActive() || xml.hasError())
        return false;
    painter.end();
    return image.save(pngPath, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ks_draw_icons <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        // Cuts off the four characters of ".svg": pin.svg leads to pin.png and pin_2x.png in the
        // same folder.
        const QString base = dir.filePath(name.left(name.size() - 4));
        for (int scale : {1, 2}) {
            const QString out = base + (scale == 1 ? QStringLiteral(".png") : QStringLiteral("_2x.png"));
            if (!render(dir.filePath(name), scale, out)) {
                std::fprintf(stderr, "cannot render %s\n", qPrintable(name));
                // A failure does not stop the run; the remaining pictures are still drawn and the
                // exit code reports it at the end.
                ++failures;
            }
        }
    }
    return failures ? 1 : 0;
}
