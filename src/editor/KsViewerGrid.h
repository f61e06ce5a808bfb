#pragma once

#include "image/document/KsImage.h"
#include "numerics/KsPoint.h"

#include <QHash>
#include <QList>
#include <QWidget>

class KsRasterViewer;
class QGridLayout;

// The editor's image area: sixteen raster viewers, of which one to sixteen
// are laid out in rows and columns. Exactly one pane is active, and its
// image is the image manager's active image: activating a pane activates
// its image, activating an image shows it in the active pane. The panes
// show the open images in the manager's order, and the order follows the
// panes when they trade images. Views can be synchronised across panes;
// each image's view is kept while a split layout is left for the single
// pane. GUI thread only.
class KsViewerGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kViewerCount = 16;

    explicit KsViewerGrid(QWidget* parent = nullptr);
    ~KsViewerGrid() override;

    KsRasterViewer* activeViewer() const { return m_activeViewer; }
    // The panes in pane order (row by row), the hidden ones included.
    const QList<KsRasterViewer*>& viewers() const { return m_viewers; }
    int paneCount() const { return m_rows * m_columns; }
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    int splitRows() const { return m_splitRows; }
    int splitColumns() const { return m_splitColumns; }
    bool isSynchronized() const { return m_synchronized; }

    // Rebuilds the layout, also when it does not change. More than sixteen
    // panes become 4 x 4, a size of 0 or less 1 x 1.
    void setLayout(int rows, int columns);
    // Sets the flag without the signal; switching on brings the visible
    // panes to the active pane's view.
    void setSynchronized(bool on);
    void suspendAll();
    void resumeAll();
    // Prepares the viewer to show the image: a pane that shows it already
    // takes the viewer's image instead; in the single layout the image is
    // moved among those a split layout shows.
    void placeImage(KsRasterViewer* viewer, const KsImageRef& image);
    // Makes the open-images list follow the visible panes.
    void syncOpenedOrder();
    // Refills, or gives up the activity of, a pane whose image was closed.
    void viewerImageClosed(KsRasterViewer* viewer);

signals:
    void closeActiveRequested();
    void goBackRequested();
    void layoutChanged(int nrows, int ncols);
    void synchronizationChanged(bool state);
    void viewChanged();
    void aboutToAddImage();
    void requestFixColumnWidths(int w);

public slots:
    void toggleLayout();
    void toggleSync();

protected slots:
    void onImageActivated(KsImageRef image);
    void onImageClosing(KsImageRef image);
    void synchronizeViewers(KsPoint view_origin, float mag);
    void dragViewer(KsRasterViewer* src, KsRasterViewer* dst);
    void activateViewer(KsRasterViewer* rv);
    void fixColumnWidths(int w);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KsRasterViewer* createViewer();
    void saveViews();
    void restoreViews();
    void fillPanes();
    void placeViewers(int rows, int columns);
    void syncToActive();
    bool isVisiblePane(const KsRasterViewer* viewer) const;
    static void fitNoLargerThanActual(KsRasterViewer* viewer);

    QList<KsRasterViewer*> m_viewers;
    KsRasterViewer* m_activeViewer = nullptr;
    QGridLayout* m_layout = nullptr;
    bool m_synchronized = false;
    KsPoint m_lastViewOrigin;
    float m_lastViewZoom = 1.0f;
    int m_rows = 1;
    int m_columns = 1;
    int m_splitRows = 1;
    int m_splitColumns = 2;
    bool m_savedSynchronized = false;
    // Keyed by the image; the entries of a closing image are removed.
    QHash<const KsImage*, float> m_zoomPerImage;
    QHash<const KsImage*, KsPoint> m_originPerImage;
};
