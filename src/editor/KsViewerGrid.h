#pragma once

#include <QList>
#include <QWidget>

class KsRasterViewer;

// The editor's image area: sixteen raster viewer panes, of which one is
// active. This form holds the panes and the active one, shown alone; the
// split layouts, synchronised views and pane swapping build on it.
class KsViewerGrid : public QWidget
{
    Q_OBJECT

public:
    explicit KsViewerGrid(QWidget* parent = nullptr);
    ~KsViewerGrid() override;

    // The active pane; the first one at first.
    KsRasterViewer* activeViewer() const { return m_activeViewer; }
    const QList<KsRasterViewer*>& viewers() const { return m_viewers; }

private:
    QList<KsRasterViewer*> m_viewers;
    KsRasterViewer* m_activeViewer = nullptr;
};
