/*
 * Computes sizes and places the four parts of the bar in one row or two. Items are stored in the
 * order of the Part values, and the helpers reach them through part(), which yields null for a
 * hidden or removed part, so such a part takes neither width nor spacing. The size queries and
 * setGeometry share wrapsAt, firstRowHeight and the hint helpers, so the height that is asked for
 * matches the rows that are laid out. setParts has to run before there is anything to place.
 */
#include "app/KsToolBarLayout.h"

#include <QScreen>
#include <QSpacerItem>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

KsToolBarLayout::KsToolBarLayout(QWidget* parent)
    : QLayout(parent)
{
}

KsToolBarLayout::~KsToolBarLayout()
{
    // Deletes the layout items only; the widgets belong to their parent widget.
    qDeleteAll(m_items);
}

void KsToolBarLayout::setParts(QWidget* menus, QWidget* buttons, QWidget* tools, QWidget* clock)
{
    // The list order must match the enum Part, because part() uses the enum value as an index.
    // Call this once: a second call would append items at index 4 and up, which no Part value
    // reaches.
    for (QWidget* widget : {menus, buttons, tools, clock}) {
        addChildWidget(widget);
        m_items.append(new QWidgetItem(widget));
    }
    invalidate();
}

void KsToolBarLayout::addItem(QLayoutItem* item)
{
    // Only the four parts belong here; anything else is dropped.
    delete item;
}

int KsToolBarLayout::count() const
{
    return m_items.size();
}

QLayoutItem* KsToolBarLayout::itemAt(int index) const
{
    return m_items.value(index);
}

// A part taken out leaves an empty place, so the others keep their index.
QLayoutItem* KsToolBarLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.at(index);
    // An empty spacer reports isEmpty(), so part() treats this place as absent. The item taken out
    // now belongs to the caller.
    m_items[index] = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    invalidate();
    return item;
}

QLayoutItem* KsToolBarLayout::part(Part which) const
{
    QLayoutItem* item = m_items.value(which);
    return item && !item->isEmpty() ? item : nullptr;
}

int KsToolBarLayout::minimumWidth(Part which) const
{
    const QLayoutItem* item = part(which);
    return item ? item->minimumSize().width() : 0;
}

int KsToolBarLayout::hintWidth(Part which) const
{
    const QLayoutItem* item = part(which);
    // Never less than the minimum, which placeRow relies on when it subtracts the minimum from
    // this width.
    return item ? std::max(item->sizeHint().width(), item->minimumSize().width()) : 0;
}

int KsToolBarLayout::hintHeight(Part which) const
{
    const QLayoutItem* item = part(which);
    return item ? std::max(item->sizeHint().height(), item->minimumSize().height()) : 0;
}

int KsToolBarLayout::singleRowWidth() const
{
    int width = 0;
    int shown = 0;
    for (Part which : {Menus, Buttons, Tools, Clock}) {
        if (part(which)) {
            width += minimumWidth(which);
            ++shown;
        }
    }
    // Gaps stand only between shown parts. Minimums of 100, 200, 300 and 50 with a spacing of 8
    // give 650 + 3 * 8 = 674.
    return width + spacing() * std::max(0, shown - 1);
}

int KsToolBarLayout::wrappedWidth() const
{
    int first = 0;
    int shown = 0;
    for (Part which : {Menus, Buttons, Clock}) {
        if (part(which)) {
            first += minimumWidth(which);
            ++shown;
        }
    }
    first += spacing() * std::max(0, shown - 1);
    // With the same numbers the first row needs 350 + 2 * 8 = 366 and the tools 300, so the result
    // is 366.
    return std::max(first, minimumWidth(Tools));
}

bool KsToolBarLayout::wrapsAt(int width) const
{
    // The given width includes the margins, the row width does not. With margins of 4 + 4 and a
    // row of 674, a width of 682 stays on one row and 681 wraps. Without a shown tool pane there
    // is nothing to move down, so the answer is false.
    return part(Tools) && width - horizontalMargins() < singleRowWidth();
}

int KsToolBarLayout::firstRowHeight(bool wrapped) const
{
    int height = std::max({hintHeight(Menus), hintHeight(Buttons), hintHeight(Clock)});
    if (!wrapped)
        height = std::max(height, hintHeight(Tools));
    return height;
}

int KsToolBarLayout::screenWidth() const
{
    const QWidget* bar = parentWidget();
    const QWidget* window = bar ? bar->window() : nullptr;
    const QScreen* screen = window ? window->screen() : nullptr;
    // Without a screen there is no limit, so the size queries choose one row.
    if (!screen)
        return QWIDGETSIZE_MAX;
    // The window's frame takes its part of the screen too.
    const int frame = window->isVisible() ? window->frameGeometry().width() - window->width() : 0;
    return screen->availableGeometry().width() - std::max(0, frame);
}

int KsToolBarLayout::horizontalMargins() const
{
    const QMargins m = contentsMargins();
    return m.left() + m.right();
}

int KsToolBarLayout::verticalMargins() const
{
    const QMargins m = contentsMargins();
    return m.top() + m.bottom();
}

QSize KsToolBarLayout::sizeHint() const
{
    int width = 0;
    int shown = 0;
    for (Part which : {Menus, Buttons, Tools, Clock}) {
        if (part(which)) {
            width += hintWidth(which);
            ++shown;
        }
    }
    width += spacing() * std::max(0, shown - 1) + horizontalMargins();
    const int single = singleRowWidth() + horizontalMargins();
    // Uses the same test as minimumSize, so both choose the same number of rows. The width is
    // capped at the screen and the height is taken for that capped width.
    if (single > screenWidth())
        return QSize(std::min(width, screenWidth()), heightForWidth(std::min(width, screenWidth())));
    return QSize(width, firstRowHeight(false) + verticalMargins());
}

// One row while it fits the screen, else the wider of the two rows.
QSize KsToolBarLayout::minimumSize() const
{
    const int single = singleRowWidth() + horizontalMargins();
    if (single <= screenWidth())
        return QSize(single, firstRowHeight(false) + verticalMargins());
    const int wrapped = wrappedWidth() + horizontalMargins();
    return QSize(wrapped, heightForWidth(wrapped));
}

int KsToolBarLayout::heightForWidth(int width) const
{
    if (!wrapsAt(width))
        return firstRowHeight(false) + verticalMargins();
    // No spacing is added between the rows; setGeometry puts the second one directly below the
    // first.
    return firstRowHeight(true) + hintHeight(Tools) + verticalMargins();
}

void KsToolBarLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool wrapped = wrapsAt(rect.width());
    const int first = firstRowHeight(wrapped);
    if (!wrapped) {
        placeRow({Menus, Buttons, Tools}, QRect(area.left(), area.top(), area.width() - hintWidth(Clock), first));
    } else {
        placeRow({Menus, Buttons}, QRect(area.left(), area.top(), area.width() - hintWidth(Clock), first));
        const int tools = std::min(area.width(), hintWidth(Tools));
        // part(Tools) cannot be null here, since wrapsAt is true only with a shown tool pane.
        part(Tools)->setGeometry(QRect(area.left(), area.top() + first, tools, hintHeight(Tools)));
    }
    if (QLayoutItem* clock = part(Clock)) {
        const int width = std::min(hintWidth(Clock), area.width());
        // QRect::right() is left + width - 1, hence the + 1. An area from 4 with width 100 has
        // right() 103, so a clock of width 40 starts at 64.
        clock->setGeometry(QRect(area.right() + 1 - width, area.top(), width, first));
    }
}

void KsToolBarLayout::placeRow(const QList<Part>& parts, const QRect& row)
{
    QList<Part> shown;
    for (Part which : parts) {
        if (part(which))
            shown << which;
    }
    QList<int> widths;
    int total = spacing() * std::max(0, int(shown.size()) - 1);
    for (Part which : shown) {
        widths << hintWidth(which);
        total += widths.last();
    }
    // The spacing before the clock belongs to this row.
    int excess = total + (part(Clock) ? spacing() : 0) - row.width();
    // Tools give way first, then buttons, then menus, each down to its minimum. Hints of 120, 200
    // and 400 with spacing 8 and a clock need 744; in a row of 700 the excess is 44, and tools
    // with a minimum of 300 shrink to 356 while the others keep their hints.
    for (Part which : {Tools, Buttons, Menus}) {
        const int index = int(shown.indexOf(which));
        if (excess <= 0 || index < 0)
            continue;
        const int give = std::min(excess, widths[index] - minimumWidth(which));
        widths[index] -= give;
        excess -= give;
    }
    int x = row.left();
    for (int i = 0; i < shown.size(); ++i) {
        part(shown[i])->setGeometry(QRect(x, row.top(), widths[i], row.height()));
        x += widths[i] + spacing();
    }
}
