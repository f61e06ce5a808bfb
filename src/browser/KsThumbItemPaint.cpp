// The painting of one thumbnail cell.
#include "browser/KsThumbItem.h"

#include "browser/KsElideMiddle.h"
#include "browser/KsThumbLayoutBase.h"
#include "core/KsDisplayScaling.h"
#include "core/KsPathUtils.h"
#include "io/KsColorCode.h"
#include "widgets/KsStyleManager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {

const QColor kRed(180, 0, 0);
const QColor kYellow(180, 180, 0);
const QColor kGreen(0, 180, 0);
const int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

const QFont& placeholderFont()
{
    // Built on the first call and shared from then on. Callers get a const reference, so a caller
    // that needs another size copies the font first, as paintImage does.
    static const QFont font = [] {
        QFont f(QStringLiteral("Helvetica"));
        f.setStyleHint(QFont::Helvetica, QFont::PreferDefault);
        return f;
    }();
    return font;
}

const QFont& verdanaFont()
{
    static const QFont font(QStringLiteral("Verdana"));
    return font;
}

// The width goes through setWidthF, so fractions of a pixel survive; parts derive their strokes
// from their own width and would jump in whole pixels otherwise. A width of 0 gives Qt's cosmetic
// pen, one pixel wide at any scale.
QPen pen(const QColor& color, qreal width, Qt::PenCapStyle cap = Qt::SquareCap,
         Qt::PenJoinStyle join = Qt::MiterJoin)
{
    QPen p(color);
    p.setWidthF(width);
    p.setCapStyle(cap);
    p.setJoinStyle(join);
    return p;
}

// Takes the amount off each side, so a 40 pixel wide rectangle shrunk by 8 is 24 wide. A rectangle
// no wider than twice the amount comes back empty.
QRect shrunk(const QRect& r, int by)
{
    return r.adjusted(by, by, -by, -by);
}

} // namespace

// What every part of one paint shares.
struct KsThumbItem::Paint
{
    QPainter& painter;
    QPoint origin;
    int w;
    int h;
    // t is the side of the square the image is fitted into, m the margin that also sizes the
    // corner parts, u the small inset around a part, and s the bare scale factor that multiplies
    // font sizes.
    int t;
    int m;
    int u;
    int s;
    bool hovered;
    bool current;
    QColor cellColor;
    KsStyleManager* style;

    // Takes cell coordinates and returns back buffer coordinates. m_imageRect stays in cell
    // coordinates, so it has to be translated by origin at each use.
    QRect cellRect(int x, int y, int width, int height) const { return QRect(x, y, width, height).translated(origin); }
};

void KsThumbItem::paint(QPainter& painter, const QPoint& topLeft, const QImage& image, bool current, int kind,
                        const KsCachedProperties& properties)
{
    // A fresh result is the one kind that writes the stored state, and a repaint reads it back,
    // ignoring the current argument it was given. A quick paint uses the caller's argument and
    // leaves the stored flags as they were.
    if (kind == FreshResult) {
        m_state = current ? m_state | Current : m_state & ~uint32_t(Current);
        m_state = properties.hasOwnSettings() ? m_state | OwnSettings : m_state & ~uint32_t(OwnSettings);
        m_state = properties.isLinkedRender() ? m_state | LinkedRender : m_state & ~uint32_t(LinkedRender);
        m_linkedOriginal = properties.originalPath();
    } else if (kind == Repaint) {
        current = (m_state & Current) != 0;
    }
    KsStyleManager* style = KsStyleManager::instance();
    const bool hovered = (m_state & Hovered) != 0;
    QColor cell = m_layout->framesVisible() ? style->backgroundColor() : style->browserViewportBackgroundColor();
    // In an enabled grid selection beats hover. A selected cell of a disabled grid keeps the plain
    // background, hovered or not.
    if (isSelected() && m_layout->isEnabled())
        cell = style->selectionColor();
    if (hovered && !isSelected())
        cell = cell.green() >= 100 ? cell.darker(110) : cell.lighter(150);
    const int m = m_layout->margin();
    Paint p{painter, topLeft, m_layout->cellWidth(), m_layout->cellHeight(), m_layout->thumbSize(), m,
            m_layout->scaleFactor() * ksScaled(1), m_layout->scaleFactor(), hovered, current, cell, style};

    painter.save();
    // Pens reach beyond the lines they draw, so without the clip a part at the edge would mark the
    // neighbouring cell. The restore at the end gives the caller its own clip and hints back.
    painter.setClipRect(QRect(topLeft, QSize(p.w, p.h)));
    painter.fillRect(QRect(topLeft, QSize(p.w, p.h)), cell);
    // Must come before paintEditingFrame, which draws along the m_imageRect computed here.
    paintImage(p, image, current, kind);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintEditingFrame(p);
    // A quick paint ends with the image and its frame; label, indicators and buttons belong to the
    // other two kinds. Hover brings up label and indicators even where the grid's options hide
    // them.
    if (kind != QuickPaint) {
        if (m_layout->fileNamesVisible() || m_layout->fileExtensionsVisible() || hovered)
            paintLabel(p, properties);
        if (m_layout->indicatorsVisible() || hovered) {
            paintTagBox(p, properties);
            paintRating(p, properties);
            if (hovered)
                paintInfoButton(p);
            paintSettingsDot(p, properties, current);
            paintLinkMark(p, properties);
        }
        if (hovered) {
            paintRotateButton(p, true);
            paintRotateButton(p, false);
            paintCloseButton(p);
        }
    }
    // Drawn last, so that it covers whatever the parts painted at the edge. The pen is centred on
    // the cell's border and its outer part is clipped away.
    painter.setPen(pen(style->browserViewportBackgroundColor(), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(topLeft, QSize(p.w - 1, p.h - 1)));
    painter.restore();
}

void KsThumbItem::paintImage(Paint& p, const QImage& image, bool current, int kind)
{
    const QRect box = p.cellRect((p.w - p.t) / 2, p.m, p.t, p.t);
    if (image.isNull()) {
        // A name without an extension leaves just the dot, which is then shown as ".?".
        QString text = QStringLiteral(".") + ksFileExtension(m_displayName, QString());
        if (text == QLatin1String("."))
            text += QLatin1Char('?');
        QFont font = placeholderFont();
        font.setPixelSize(p.s * ksScaled(18));
        p.painter.setFont(font);
        p.painter.setPen(p.style->backgroundColor().lighter(150));
        p.painter.drawText(box, kCentred, text);
        return;
    }
    const int w = image.width();
    const int h = image.height();
    // A current image is never enlarged beyond its own size, any other is scaled up or down to t.
    // The shorter side then follows from the longer: with t 160, an image of 320 x 200 gets g 160
    // and f 200 * 160 / 320 = 100, and is placed 30 pixels below the top of the box. A current
    // image of 100 x 50 stays 100 x 50.
    int g = current ? std::min(w, p.t) : p.t;
    int f = current ? std::min(h, p.t) : p.t;
    if (h < w)
        f = h * g / w;
    else if (w < h)
        g = w * f / h;
    m_imageRect = QRect((p.w - g) / 2, p.m + (p.t - f) / 2, g, f);
    // Without this hint Qt scales by nearest neighbour, which is coarser but quicker and will do
    // for a quick paint.
    if (kind != QuickPaint)
        p.painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRect target = m_imageRect.translated(p.origin);
    p.painter.drawImage(target, image);
    // A grey veil of about a quarter opacity marks the disabled grid.
    if (!m_layout->isEnabled())
        p.painter.fillRect(target, QColor(128, 128, 128, 64));
}

void KsThumbItem::paintEditingFrame(Paint& p)
{
    if (!m_proxy)
        return;
    const KsImageRef image = m_proxy.image();
    const bool busy = m_proxy.isBackgroundBusy();
    if (!image && !busy)
        return;
    // Background work outranks the modified state: red while busy, else yellow for a modified
    // image and green for an unmodified one. An item with neither an open image nor work in
    // progress has returned above.
    const QColor color = busy ? kRed : (image && image->isModified()) ? kYellow : kGreen;
    p.painter.setPen(pen(color, ksScaledF(4)));
    p.painter.setBrush(Qt::NoBrush);
    p.painter.drawRect(shrunk(m_imageRect.translated(p.origin), p.u));
}

QString KsThumbItem::labelText() const
{
    // The suffixes go on before the name is split, so the base name and extension below are taken
    // from the whole text. With both badges, "a.CR2" becomes "a.CR2+THM+JPG".
    QString text = m_displayName;
    if (m_state & HasThm)
        text += QStringLiteral("+THM");
    if (m_state & HasJpeg)
        text += QStringLiteral("+JPG");
    const bool small = m_layout->smallThumbnails();
    bool names = m_layout->fileNamesVisible() && !small;
    bool extensions = m_layout->fileExtensionsVisible();
    // Hover overrides the grid's options except for small thumbnails, which show the extension
    // part alone even then.
    if (m_state & Hovered) {
        names = !small;
        extensions = true;
    }
    if (names && extensions)
        return text;
    if (names)
        return ksBaseName(text);
    if (extensions)
        return QStringLiteral(".") + ksFileExtension(text, QString());
    return QString();
}

void KsThumbItem::paintLabel(Paint& p, const KsCachedProperties& properties)
{
    const QString text = labelText();
    if (text.isEmpty())
        return;
    // The strip fills the bottom margin and keeps a quarter margin free at either side: with m 20
    // it starts at 5 and is w - 10 wide.
    const QRect r = p.cellRect(p.m / 4, p.h - p.m, p.w - p.m / 2, p.m);
    QFont font = (p.s == 2 || p.t > p.s * ksScaled(80)) ? p.style->font() : verdanaFont();
    // The limits are multiplied by s because t is in device pixels, and the chosen size is
    // multiplied by s below. With s 2 and ksScaled returning its argument, t 160 falls under the
    // second limit and gives 9 * 2 = 18 pixels. Larger thumbnails use the style's default size, or
    // the fallback if that is not positive.
    int size = p.style->defaultFontSize();
    if (p.t <= p.s * ksScaled(64))
        size = ksScaled(8);
    else if (p.t <= p.s * ksScaled(80))
        size = ksScaled(9);
    else if (p.t <= p.s * ksScaled(128))
        size = ksScaled(10);
    if (size <= 0)
        size = ksScaled(10);
    font.setPixelSize(size * p.s);
    p.painter.setFont(font);
    p.painter.setPen(properties.isValid() ? p.style->textPen() : QPen(kRed));
    // The metrics must come from the font after its pixel size is set, or the text would be cut
    // for the wrong width.
    p.painter.drawText(r, kCentred, ksElideMiddle(text, r.width(), QFontMetrics(font)));
}

void KsThumbItem::paintTagBox(Paint& p, const KsCachedProperties& properties)
{
    // The bottom loses twice the inset: with m 20 and u 1 the box is 18 x 17. Rating strip and
    // info button use the same insets and so line up with it. A margin too small for the insets
    // leaves it empty and nothing is drawn.
    const QRect r = p.cellRect(0, 0, p.m, p.m).adjusted(p.u, p.u, -p.u, -2 * p.u);
    if (r.isEmpty())
        return;
    p.painter.fillRect(r, (m_state & OverTagBox) ? kRed : p.cellColor);
    const qreal width = r.width();
    if (properties.isTagged()) {
        // The tick lies in the middle third of the box, its stroke being 8.75 percent of the box's
        // width. It shows without hover; the outline below needs the pointer over the cell.
        const QRectF i = QRectF(r).adjusted(width / 3, width / 3, -width / 3, -width / 3);
        const QPointF points[] = {QPointF(i.left(), i.top() + i.height() / 2),
                                  QPointF(i.left() + 0.4 * i.width(), i.bottom()), QPointF(i.right(), i.top())};
        p.painter.setPen(pen(p.style->textColor(), 0.0875 * width));
        p.painter.drawPolyline(points, 3);
    }
    if (p.hovered) {
        p.painter.setPen(pen(p.style->textColor(), std::max(1.0, 0.0875 * width)));
        p.painter.setBrush(Qt::NoBrush);
        p.painter.drawRect(shrunk(r, r.width() / 5));
    }
}

void KsThumbItem::paintRating(Paint& p, const KsCachedProperties& properties)
{
    const QRect r = p.cellRect(p.m, 0, p.w - 2 * p.m, p.m).adjusted(p.u, p.u, -p.u, -2 * p.u);
    if (r.isEmpty())
        return;
    const bool overRating = (m_state & OverRating) != 0;
    const bool overLabel = (m_state & OverColorLabel) != 0;
    // The pointer over the strip shows as a red rim around the label's
    // colour and the dots, over the colour-label area as over a slot: a
    // strip filled with red would hide the rating it is there to show.
    p.painter.fillRect(r, (overRating || overLabel) ? kRed : p.cellColor);
    const KsColorCode code = colorCodeFor(properties.colorLabel());
    const bool found = !properties.colorLabel().isEmpty() && code.color.isValid();
    p.painter.fillRect(shrunk(r, p.m / 8), found ? code.color : p.cellColor);
    // The strip has seven equal slots, and the dots for a rating under the pointer take slots 1 to
    // 5. A strip 140 wide has slots of 20, with those dots centred at 30 to 110 from its left end.
    const qreal d = r.width() / 7.0;
    const qreal y = r.top() + r.height() / 2.0;
    // A point is drawn as its pen's cap, so the pen width is the dot's size: with m 20, round dots
    // of 6 and square ones of 2.
    const QPen large = pen(p.style->textColor(), p.m / 3, Qt::RoundCap);
    const QPen small = pen(p.style->textColor(), p.m / 10, Qt::SquareCap);
    auto dot = [&](qreal x, const QPen& dotPen) {
        p.painter.setPen(dotPen);
        p.painter.drawPoint(QPointF(x, y));
    };
    auto slotX = [&](int i) { return r.left() + d / 2 + i * d; };
    // Over the rating the dots preview the hovered slot in place of the stored rating.
    if (overRating) {
        for (int i = 1; i <= 5; ++i)
            dot(slotX(i), i <= m_hoveredStarSlot ? large : small);
        return;
    }
    // Halves round up, so 2.5 shows three dots. They are centred as a group: in a strip 140 wide,
    // three dots sit at 50, 70 and 90. A value that rounds below zero shows none, not even the
    // small hover dots.
    const int n = int(std::floor(properties.rating() + 0.5));
    if (n > 0) {
        const qreal first = r.left() + (r.width() - n * d) / 2 + d / 2;
        for (int i = 0; i < n; ++i)
            dot(first + i * d, large);
    } else if (n == 0 && p.hovered) {
        for (int i = 1; i <= 5; ++i)
            dot(slotX(i), small);
    }
}

void KsThumbItem::paintInfoButton(Paint& p)
{
    const QRect r = p.cellRect(p.w - p.m, 0, p.m, p.m).adjusted(p.u, p.u, -p.u, -2 * p.u);
    if (r.isEmpty())
        return;
    p.painter.fillRect(r, (m_state & OverInfo) ? kRed : p.cellColor);
    const qreal cx = r.left() + r.width() / 2.0;
    // Dot and stem keep a quarter of the width from the top and the bottom.
    const int o = r.width() / 4;
    p.painter.setPen(pen(p.style->textColor(), 0.2 * r.width()));
    p.painter.drawLine(QPointF(cx, r.bottom() - o), QPointF(cx, r.top() + r.height() / 2.0));
    p.painter.setPen(pen(p.style->textColor(), 0.2 * r.width(), Qt::RoundCap));
    p.painter.drawPoint(QPointF(cx, r.top() + o));
}

void KsThumbItem::paintSettingsDot(Paint& p, const KsCachedProperties& properties, bool current)
{
    if (!properties.hasOwnSettings())
        return;
    const QRect r = settingsDotRect().translated(p.origin);
    if (m_state & OverSettingsDot)
        p.painter.fillRect(r, kRed);
    p.painter.setPen(pen(current ? kGreen : kYellow, p.m * 0.5, Qt::RoundCap));
    p.painter.drawPoint(QRectF(r).center());
}

void KsThumbItem::paintLinkMark(Paint& p, const KsCachedProperties& properties)
{
    const QRect r = linkMarkRect().translated(p.origin);
    if (m_state & OverLinkMark)
        p.painter.fillRect(r, kRed);
    if (!properties.isLinkedRender())
        return;
    // The diamond spans the middle half of the mark: for a width of 16, e is 4 and the corners are
    // (8, 4), (12, 8), (8, 12) and (4, 8) from the mark's top left.
    const int e = r.width() / 4;
    const int cx = r.left() + r.width() / 2;
    const QColor color = properties.originalPath().startsWith(QLatin1Char('!')) ? kRed : kGreen;
    const QPoint corners[] = {QPoint(cx, r.top() + e), QPoint(cx + e, r.top() + 2 * e), QPoint(cx, r.top() + 3 * e),
                              QPoint(cx - e, r.top() + 2 * e)};
    p.painter.setPen(pen(color, 0));
    p.painter.setBrush(color);
    p.painter.drawPolygon(corners, 4);
    p.painter.setBrush(Qt::NoBrush);
}

void KsThumbItem::paintRotateButton(Paint& p, bool left)
{
    // The buttons sit one margin above the bottom strip, so they stay clear of the label and the
    // close button.
    const QRect r = (left ? p.cellRect(0, p.h - 2 * p.m, p.m, p.m) : p.cellRect(p.w - p.m, p.h - 2 * p.m, p.m, p.m))
                        .adjusted(p.u, p.u, -p.u, -p.u);
    if (r.isEmpty())
        return;
    p.painter.fillRect(r, (m_state & (left ? OverRotateLeft : OverRotateRight)) ? kRed : p.cellColor);
    const QRect i = shrunk(r, r.width() / 4);
    const qreal x0 = i.left();
    const qreal y0 = i.top();
    const qreal iw = i.width();
    const qreal ih = i.height();
    p.painter.setPen(pen(p.style->textColor(), 0.15 * iw));
    if (left) {
        // An arrow bent at a right angle, in fractions of the inner square; its stem starts 2
        // pixels short of the tip. The right button mirrors it, each x becoming iw - x, so a
        // change to one has to be made to both.
        const QPointF stem[] = {{x0 + 2, y0 + ih / 4}, {x0 + 0.75 * iw, y0 + ih / 4}, {x0 + 0.75 * iw, y0 + ih}};
        const QPointF head[] = {{x0 + 0.35 * iw, y0}, {x0, y0 + ih / 4}, {x0 + 0.35 * iw, y0 + ih / 2}};
        p.painter.drawPolyline(stem, 3);
        p.painter.drawPolyline(head, 3);
    } else {
        const QPointF stem[] = {{x0 + iw - 2, y0 + ih / 4}, {x0 + 0.25 * iw, y0 + ih / 4}, {x0 + 0.25 * iw, y0 + ih}};
        const QPointF head[] = {{x0 + 0.65 * iw, y0}, {x0 + iw, y0 + ih / 4}, {x0 + 0.65 * iw, y0 + ih / 2}};
        p.painter.drawPolyline(stem, 3);
        p.painter.drawPolyline(head, 3);
    }
}

void KsThumbItem::paintCloseButton(Paint& p)
{
    // One place serves two buttons: a cross where closing applies, otherwise a bar if the grid
    // shows remove buttons. Closing wins when both hold.
    const bool close = closeApplies();
    if (!close && !m_layout->removeButtonsVisible())
        return;
    const QRect r = p.cellRect(p.w - p.m, p.h - p.m, p.m, p.m).adjusted(p.u, p.u, -p.u, -2 * p.u);
    if (r.isEmpty())
        return;
    p.painter.fillRect(r, (m_state & OverCloseButton) ? kRed : p.cellColor);
    const int v = r.width() / 5;
    p.painter.setPen(pen(p.style->textColor(), 0.0875 * r.width()));
    p.painter.setBrush(Qt::NoBrush);
    const QRect frame = shrunk(r, v);
    p.painter.drawRect(frame);
    const QRect inner = shrunk(frame, 1);
    if (close) {
        p.painter.drawLine(inner.topLeft(), inner.bottomRight());
        p.painter.drawLine(inner.bottomLeft(), inner.topRight());
    } else {
        const int y = r.top() + r.height() / 2;
        p.painter.drawLine(QPoint(r.left() + v, y), QPoint(r.right() - v, y));
    }
}
