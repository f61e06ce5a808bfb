#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

// Lays out a tree of named, labelled nodes as nested boxes: each box has
// its label along the top and its children in columns inside it. The
// drawing is sized so that the root box comes close to a target aspect
// ratio; label sizes and gaps shrink geometrically with depth.
class KsTreeLayout : public QObject
{
public:
    struct Style
    {
        float topGap = 8;
        float minGap = 4;
        float topFontSize = 18;
        float minFontSize = 10;
        float targetWidth = 1024;
        float targetHeight = 768;
        float leafWidth = 128;
        float leafHeight = 16;
        bool hideRootLabel = false;
        QFont font;
        // Computed by the full layout.
        QList<float> fontSizes;  // by depth
        QList<float> gaps;       // by depth
        QList<float> textWidths; // by character count 0 to 64
    };

    class Node
    {
    public:
        Node(KsTreeLayout* owner, const QString& name);
        virtual ~Node();

        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // Takes ownership; a negative index appends.
        virtual void insertChild(Node* child, int index = -1);
        // Gives up ownership of the child, which then has no parent.
        virtual void removeChild(Node* child);
        // The order of children: text, ignoring case.
        virtual bool lessThan(const Node& other) const;
        // Lays out the node's box unless it is still valid.
        virtual void layout(double aspect);

        void setText(const QString& text);

        const QString& name() const { return m_name; }
        const QString& text() const { return m_text; }
        Node* parent() const { return m_parent; }
        KsTreeLayout* owner() const { return m_owner; }
        int childCount() const { return int(m_children.size()); }
        Node* child(int index) const { return m_children[size_t(index)]; }
        int depth() const { return m_depth; }
        int levels() const { return m_levels; }
        int nodeCount() const { return m_nodeCount; }
        bool isLaidOut() const { return m_laidOut; }
        const QRectF& rect() const { return m_rect; }
        float columnWidth() const { return m_columnWidth; }
        int columnEnd() const { return m_columnEnd; }
        bool isAncestorOf(const Node* other) const;

        QPointF mapToTree(const QPointF& point) const;
        QPointF mapFromTree(const QPointF& point) const;
        QRectF absoluteRect() const;
        QRectF childrenBoundingRect() const;

        // The deepest node whose box holds the point, given in the
        // parent's coordinates; none outside this box.
        Node* nodeAt(const QPointF& point);

        // Clears the flag of this node and its ancestors; with subtree
        // set, also of every node below.
        void invalidate(bool subtree);

    private:
        friend class KsTreeLayout;

        QSizeF labelExtent() const;
        float fontSize() const;
        float gap() const;
        double packColumns(double limit, double aspect, int* columns);
        void distribute(int columns);
        void updateDepth(int depth);
        void updateCounts();
        void invalidateSubtree();

        KsTreeLayout* m_owner;
        Node* m_parent = nullptr;
        bool m_laidOut = false;
        QString m_name;
        QString m_text;
        std::vector<Node*> m_children;
        QRectF m_rect;
        quint16 m_depth = 0;
        quint16 m_levels = 0;
        int m_nodeCount = 1;
        float m_columnWidth = 0;
        int m_columnEnd = 0;
    };

    explicit KsTreeLayout(QObject* parent = nullptr);
    ~KsTreeLayout() override;

    // Replaces (and deletes) the root.
    void setRoot(Node* root);
    Node* root() const { return m_root; }

    virtual void clear();
    // The full layout; returns the root's level count.
    virtual int layout(const Style& style);
    // Lays out again only what changed, unless the tree grew deeper or
    // its height moved too far from the full layout's.
    virtual void updateLayout();
    virtual Node* nodeAt(const QPointF& point);

    Node* node(const QString& name) const { return m_nodesByName.value(name); }
    const Style& style() const { return m_style; }
    float width() const { return float(m_size.width()); }
    float height() const { return float(m_size.height()); }
    QSizeF fullSize() const { return m_fullSize; }
    int fullLevels() const { return m_fullLevels; }

private:
    void computeMetrics();
    double aspect() const { return double(m_style.targetWidth) / double(m_style.targetHeight); }

    Node* m_root = nullptr;
    QHash<QString, Node*> m_nodesByName;
    Style m_style;
    QSizeF m_size{-1, -1};
    QSizeF m_fullSize{-1, -1};
    int m_fullLevels = -1;
};
