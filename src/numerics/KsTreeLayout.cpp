/*
 * Arranges a tree of labelled boxes inside one another to suit a target aspect. A full layout
 * derives font sizes and gaps per depth from the node and level counts, then sizes the nodes
 * bottom up: leaves get a fixed shape, and parents try several column heights, keep the one
 * wasting least space and spread the children out. Each node's rectangle is relative to its
 * parent's top-left corner. Edits mark a node and its ancestors stale, so a later update can redo
 * just those. Parents delete their children.
 */
#include "numerics/KsTreeLayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

using Node = KsTreeLayout::Node;

// ---------------------------------------------------------------- Node

Node::Node(KsTreeLayout* owner, const QString& name)
    : m_owner(owner)
    , m_name(name)
{
    if (m_owner)
        m_owner->m_nodesByName.insert(name, this);
}

// Deletes the whole subtree. The owner, if set, must still exist, since its name table and root
// pointer are updated here.
Node::~Node()
{
    if (m_owner) {
        m_owner->m_nodesByName.remove(m_name);
        if (m_owner->m_root == this)
            m_owner->m_root = nullptr;
    }
    // Done while the children are still linked, because removeChild walks this node's subtree.
    if (m_parent)
        m_parent->removeChild(this);
    // With the parent link cut, a child's destructor does not call removeChild on this
    // half-destroyed node.
    for (Node* c : m_children)
        c->m_parent = nullptr;
    std::vector<Node*> children;
    children.swap(m_children);
    for (Node* c : children)
        delete c;
}

// Takes ownership of child; an index out of range appends. The caller must not pass an ancestor of
// this node, since the walks along m_parent end only at a node without a parent.
void Node::insertChild(Node* child, int index)
{
    if (!child || child == this)
        return;
    // Detaching comes first, so index counts positions after the removal: moving A to index 2 in
    // A, B, C gives B, C, A. The next layout sorts the children by text anyway.
    if (child->m_parent)
        child->m_parent->removeChild(child);
    if (index < 0 || index > childCount())
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin() + index, child);
    child->m_parent = this;
    child->m_owner = m_owner;
    child->invalidateSubtree();
    invalidate(false);
    child->updateDepth(m_depth + 1);
    updateCounts();
}

void Node::removeChild(Node* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    m_children.erase(it);
    // The removed child belongs to the caller now; a stale parent link
    // would let its destructor reach a parent that may be gone.
    child->m_parent = nullptr;
    // As the root of its own tree the child starts at depth 0, which changes its font sizes and
    // gaps, so its old layout cannot be kept.
    child->invalidateSubtree();
    child->updateDepth(0);
    child->updateCounts();
    updateCounts();
    invalidate(false);
}

bool Node::lessThan(const Node& other) const
{
    // Ignores case; texts that differ only in case compare as equal and keep their order in the
    // stable sort.
    return m_text.compare(other.m_text, Qt::CaseInsensitive) < 0;
}

void Node::setText(const QString& text)
{
    m_text = text;
    // A node that is already stale has stale ancestors too, so there is nothing to mark.
    if (m_laidOut)
        invalidate(false);
}

bool Node::isAncestorOf(const Node* other) const
{
    for (const Node* n = other ? other->m_parent : nullptr; n; n = n->m_parent) {
        if (n == this)
            return true;
    }
    return false;
}

QPointF Node::mapToTree(const QPointF& point) const
{
    // Adds the offsets of this node and every ancestor: local (1, 1) in a node at (5, 5), whose
    // parent is at (10, 20) under a root at (0, 0), maps to (16, 26).
    QPointF p = point;
    for (const Node* n = this; n; n = n->m_parent)
        p += n->m_rect.topLeft();
    return p;
}

QPointF Node::mapFromTree(const QPointF& point) const
{
    QPointF p = point;
    for (const Node* n = this; n; n = n->m_parent)
        p -= n->m_rect.topLeft();
    return p;
}

QRectF Node::absoluteRect() const
{
    return QRectF(mapToTree(QPointF(0, 0)), m_rect.size());
}

QRectF Node::childrenBoundingRect() const
{
    // Starts null, which united() ignores; without children the result stays null. The result is
    // in tree coordinates.
    QRectF bound;
    for (const Node* c : m_children)
        bound = bound.united(c->absoluteRect());
    return bound;
}

// Takes the point in the parent's coordinates and returns the deepest node containing it, or this
// node when it falls in a gap or on the label.
Node* Node::nodeAt(const QPointF& point)
{
    if (!m_rect.contains(point))
        return nullptr;
    const QPointF local = point - m_rect.topLeft();
    for (Node* c : m_children) {
        if (Node* hit = c->nodeAt(local))
            return hit;
    }
    return this;
}

void Node::invalidate(bool subtree)
{
    if (subtree)
        invalidateSubtree();
    m_laidOut = false;
    // Stops at the first stale ancestor, as those above it are stale already.
    for (Node* n = m_parent; n && n->m_laidOut; n = n->m_parent)
        n->m_laidOut = false;
}

void Node::invalidateSubtree()
{
    m_laidOut = false;
    for (Node* c : m_children)
        c->invalidateSubtree();
}

void Node::updateDepth(int depth)
{
    m_depth = quint16(depth);
    for (Node* c : m_children)
        c->updateDepth(depth + 1);
}

// Recomputes from this node up to the root using only the cached values of direct children, so
// those must be right beforehand. A leaf has 0 levels and count 1; a parent of two leaves has 1
// and 3.
void Node::updateCounts()
{
    for (Node* n = this; n; n = n->m_parent) {
        int levels = 0;
        int count = 1;
        for (const Node* c : n->m_children) {
            levels = std::max(levels, c->m_levels + 1);
            count += c->m_nodeCount;
        }
        n->m_levels = quint16(levels);
        n->m_nodeCount = count;
    }
}

namespace {

float entryAt(const QList<float>& list, int index)
{
    if (list.isEmpty())
        return 1.0f;
    // Depths or lengths beyond the table use its last entry.
    return list[std::min(std::max(index, 0), list.size() - 1)];
}

} // namespace

float Node::fontSize() const
{
    return entryAt(m_owner->m_style.fontSizes, m_depth);
}

float Node::gap() const
{
    return entryAt(m_owner->m_style.gaps, m_depth);
}

QSizeF Node::labelExtent() const
{
    const KsTreeLayout::Style& s = m_owner->m_style;
    if (!m_parent && s.hideRootLabel)
        return QSizeF(0, 0);
    const double f = fontSize();
    // The width table ends at 64 characters, and a label is never wider than a leaf of the same
    // font size.
    const int chars = std::min(m_text.size(), 64);
    const double w = std::min(f * s.leafWidth / s.leafHeight, f * entryAt(s.textWidths, chars));
    return QSizeF(w, f);
}

// Places the children in columns no taller than limit and returns the
// empty fraction of the box widened to the aspect.
double Node::packColumns(double limit, double aspect, int* columns)
{
    const double g = gap();
    const double p = 3 * g;
    const QSizeF label = labelExtent();
    const double f = label.height();
    double x = p;
    // The first child of a column sits below the label and the padding, and limit is measured from
    // the top of the box, label included.
    double y = f + p;
    double right = 0;
    double bottom = 0;
    double used = 0;
    bool tooTall = false;
    int columnStart = 0;
    *columns = 0;
    const int n = childCount();
    for (int i = 0; i < n; ++i) {
        Node* c = m_children[size_t(i)];
        const double cw = c->m_rect.width();
        const double ch = c->m_rect.height();
        if (ch > limit)
            tooTall = true;
        c->m_rect.moveTo(x, y);
        right = std::max(right, x + cw);
        bottom = std::max(bottom, y + ch);
        used += cw * ch;
        y += ch + g;
        const bool last = i == n - 1;
        // Closes the column when the next child would cross the limit; the small tolerance absorbs
        // rounding.
        if (last || y + m_children[size_t(i) + 1]->m_rect.height() > limit + 0.001) {
            for (int k = columnStart; k <= i; ++k) {
                // Column width and last index are left on the children for distribute() to read.
                m_children[size_t(k)]->m_columnWidth = float(right - x);
                m_children[size_t(k)]->m_columnEnd = i;
            }
            ++*columns;
            columnStart = i + 1;
            x = right + g;
            y = f + p;
        }
    }
    const double w = std::max(right + p, label.width());
    const double h = bottom + p;
    m_rect = QRectF(m_rect.x(), m_rect.y(), w, h);
    // A child taller than the limit gives the worst score, although everything has been placed by
    // now.
    if (tooTall)
        return 1e30;
    // The widening counts for the score only; m_rect keeps the packed size. A 100 x 100 box at
    // aspect 2 counts as 200 x 100, and children covering 8000 leave 0.6 empty.
    double bw = w;
    double bh = h;
    if (h * aspect < w)
        bh = w / aspect;
    else
        bw = h * aspect;
    const double area = bw * bh;
    return area > 0 ? (area - used) / area : 1e30;
}

// Spreads the packed columns over the box's width and each column's
// children over its height.
void Node::distribute(int columns)
{
    const double g = gap();
    const double p = 3 * g;
    const double f = labelExtent().height();
    const double w = m_rect.width();
    const double h = m_rect.height();
    double right = 0;
    for (const Node* c : m_children)
        right = std::max(right, c->m_rect.right());
    // Free width is shared among the spaces beside and between the columns: 30 over two columns
    // gives 10 each.
    const double s = ((w - 2 * p) - (right - p)) / (columns + 1);
    double columnX = p + s;
    int i = 0;
    const int n = childCount();
    while (i < n) {
        // An index into m_children, so the list must not be reordered after packing.
        const int j = m_children[size_t(i)]->m_columnEnd;
        const double span = m_children[size_t(j)]->m_rect.bottom() - m_children[size_t(i)]->m_rect.top();
        // Free height is shared the same way, above, between and below the column's children; the
        // tallest column has none to share.
        const double t = ((h - f - 2 * p) - span) / (j - i + 2);
        const double colWidth = m_children[size_t(i)]->m_columnWidth;
        double y = f + p + t;
        for (int k = i; k <= j; ++k) {
            Node* c = m_children[size_t(k)];
            // Centres the child within its column.
            c->m_rect.moveTo(columnX + (colWidth - c->m_rect.width()) / 2, y);
            y += c->m_rect.height() + g + t;
        }
        columnX += colWidth + g + s;
        i = j + 1;
    }
}

void Node::layout(double aspect)
{
    // The aspect is not compared, so a changed aspect or style needs invalidate(true) first, as
    // KsTreeLayout::layout does.
    if (m_laidOut)
        return;
    const KsTreeLayout::Style& s = m_owner->m_style;
    const double f = fontSize();
    if (m_children.empty()) {
        m_rect = QRectF(m_rect.x(), m_rect.y(), f * s.leafWidth / s.leafHeight, f);
        m_laidOut = true;
        return;
    }
    // Reorders m_children itself, and must precede packing, which stores indices.
    std::stable_sort(m_children.begin(), m_children.end(),
                     [](const Node* a, const Node* b) { return a->lessThan(*b); });
    double tallest = 0;
    double shortest = 1e38;
    double total = 0;
    const double g = gap();
    for (Node* c : m_children) {
        // Children first, because packing needs their final sizes.
        c->layout(aspect);
        tallest = std::max(tallest, c->m_rect.height());
        shortest = std::min(shortest, c->m_rect.height());
        total += c->m_rect.height() + g;
    }
    // Also the step of the search below; at least 1, so that the loop advances.
    shortest = std::max(shortest, 1.0);
    const double label = labelExtent().height();
    // Slack of one step ensures that a limit high enough for a single column is tried. Heights 10,
    // 20 and 20 without label or gaps give limits 20, 30, 40 and 50.
    const double bound = total + label + 6 * g + shortest;
    double best = 1e38;
    double bestLimit = tallest + label + 6 * g;
    int columns = 0;
    for (double limit = bestLimit; limit < bound; limit += shortest) {
        const double fraction = packColumns(limit, aspect, &columns);
        // Strictly less, so the lowest limit wins a tie.
        if (fraction < best) {
            best = fraction;
            bestLimit = limit;
        }
    }
    // The search left the children placed for the last limit tried, so the best one is packed
    // again.
    packColumns(bestLimit, aspect, &columns);
    distribute(columns);
    m_laidOut = true;
}

// ---------------------------------------------------------------- layout

KsTreeLayout::KsTreeLayout(QObject* parent)
    : QObject(parent)
{
}

KsTreeLayout::~KsTreeLayout()
{
    // The nodes' destructors use the name table, so the tree must go while the members still
    // exist.
    KsTreeLayout::clear();
}

void KsTreeLayout::setRoot(Node* root)
{
    if (root == m_root)
        return;
    Node* old = m_root;
    m_root = nullptr;
    delete old;
    m_root = root;
    if (m_root) {
        if (m_root->m_parent)
            m_root->m_parent->removeChild(m_root);
        m_root->updateDepth(0);
        m_root->invalidate(true);
    }
}

void KsTreeLayout::clear()
{
    // m_root is cleared before the delete so that it never points to a dying node.
    Node* old = m_root;
    m_root = nullptr;
    delete old;
    m_nodesByName.clear();
}

void KsTreeLayout::computeMetrics()
{
    Style& s = m_style;
    // These floors keep the divisions below from dividing by zero.
    s.targetWidth = std::max(s.targetWidth, 1.0f);
    s.targetHeight = std::max(s.targetHeight, 1.0f);
    s.leafWidth = std::max(s.leafWidth, 1.0f);
    s.leafHeight = std::max(s.leafHeight, 1.0f);
    const double n = m_root ? m_root->m_nodeCount : 1;
    const int levels = (m_root ? m_root->m_levels : 0) + 1;
    const double a = aspect();
    // Estimated rows of a grid of n leaves at the target aspect: 16 cells of 4 x 1 at aspect 4
    // give sqrt(16 * 4 / 4) = 4 rows.
    const double g = std::sqrt(n * (s.minGap + s.leafWidth) / ((s.minGap + s.leafHeight) * a));
    // Allows half as much height again per level for labels and padding: 4 rows of height 1 with 2
    // levels give 9.
    const double size = std::pow(1.5, levels) * g * (s.minGap + s.leafHeight);
    const double h = (s.topFontSize + 2) / s.targetHeight * size;
    const double r = levels > 2 ? std::pow(h / s.minFontSize, 1.0 / (levels - 1)) : 1.0;
    const double c = s.topGap / s.targetHeight * size;
    const double q = levels > 2 ? std::pow(c / s.minGap, 1.0 / (levels - 1)) : 1.0;

    s.fontSizes.clear();
    s.fontSizes.append(float(h));
    // Depths 0 and 1 share the size h, then each level divides by r: h = 80 and r = 2 give 80, 80,
    // 40, 20, 10.
    for (int k = 1; k < std::max(levels, 2); ++k)
        s.fontSizes.append(float(h / std::pow(r, k - 1)));
    s.gaps.clear();
    for (int k = 0; k < levels; ++k)
        s.gaps.append(float(c / std::pow(q, k)));

    QFont font = s.font;
    font.setPixelSize(12);
    const double wWidth = QFontMetricsF(font).horizontalAdvance(QLatin1Char('w'));
    s.textWidths.clear();
    // Width per unit of font size, measured at 12 pixels; entry k allows for k + 1 letters.
    for (int k = 0; k <= 64; ++k)
        s.textWidths.append(float((k + 1) * wWidth / 12.0));
}

int KsTreeLayout::layout(const Style& style)
{
    m_style = style;
    // 0 is also the result for a root without children.
    if (!m_root)
        return 0;
    computeMetrics();
    m_root->invalidate(true);
    m_root->layout(aspect());
    m_size = m_root->m_rect.size();
    // Size and depth of the full layout, kept as the reference for updateLayout().
    m_fullSize = m_size;
    m_fullLevels = m_root->m_levels;
    return m_root->m_levels;
}

void KsTreeLayout::updateLayout()
{
    if (!m_root)
        return;
    // The per-depth tables were built for fewer levels, so they must be computed anew.
    if (m_root->m_levels > m_fullLevels) {
        layout(m_style);
        return;
    }
    m_root->layout(aspect());
    m_size = m_root->m_rect.size();
    const double ratio = m_fullSize.height() / std::max(m_size.height(), 0.001);
    // Too much drift from the full layout makes its font sizes unfit: a height grown from 100 to
    // 160 gives 0.625 and a full layout, while 120 gives 0.83 and is kept.
    if (ratio < 0.7 || ratio > 1.33)
        layout(m_style);
}

Node* KsTreeLayout::nodeAt(const QPointF& point)
{
    return m_root ? m_root->nodeAt(point) : nullptr;
}
