#pragma once

#include "editor/KsAdjustmentSession.h"
#include "image/document/KsImage.h"
#include "widgets/KsToolPanel.h"

#include "numerics/KsPoint.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

class KsCaptureGrid;
class KsEditorModule;
class KsFilterPanel;
class KsIconButton;
class KsProcessingDefaultsPage;
class KsQuickRenderControl;
struct KsStageRow;
class KsLayer;
class KsPushButton;
class KsRaster;
class KsRasterViewer;
class KsTitleBar;
class KsReadLocker;
class KsSectionTitle;
class KsTreeWidget;
class KsViewerGrid;
class KsViewport;
class KsVPane;
class KsVPaneGroup;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QKeyEvent;
class QTreeWidgetItem;

// The tree's top-level rows in order.
QList<QTreeWidgetItem*> ksTopLevelItems(QTreeWidget* tree);

// The editor's "Adjustments" panel. It follows the image manager's active
// image and lists, on its tree page, one row per adjustable filter of the
// image's stage stack (one parameter set of one stage raster): a check box
// that switches the filter on and off and a name that opens it for
// adjustment on the filter page. Below the tree sit the image-wide
// buttons: show the last saved settings while held, revert, reset, save,
// cancel and done. Cancel and done are only requested here; the editor
// module carries them out.
//
// A click on a filter's name opens it for adjustment on the filter page:
// its filter panel, a title with a capture summary and the help,
// before/after, revert (reset on a double click), apply, cancel and done
// buttons. While it runs the rest of the editor is locked and the panel
// filters the keys of the whole application. The stage raster keeps four
// settings records: current (edited), alternate (last applied: revert and
// cancel go back to it), default (reset) and before (swapped in while
// before/after is held). Every change of them takes the image's write lock
// with the viewer's rendering suspended.
class KsEditBrowser : public KsToolPanel
{
    Q_OBJECT

public:
    // One row of the filter table.
    struct FilterInfo
    {
        QString name;         // key of "editor/filter_list"
        QString title;        // tree text, may hold "%1"
        QString genericTitle; // title without a placeholder, or empty
        QString rasterClass;
        int instance = 0;
        QString category;
        bool isFilter = true;
        QString helpPage;
        // The stage table's row.
        const KsStageRow* stage = nullptr;
    };

    // The item-data role under which a row keeps its FilterInfo.
    static constexpr int FilterInfoRole = Qt::UserRole + 1;

    explicit KsEditBrowser(QWidget* parent = nullptr);
    ~KsEditBrowser() override;

    // Keeps the grid (not owned) and filters its events.
    void setViewerGrid(KsViewerGrid* grid);
    KsViewerGrid* viewerGrid() const { return m_viewerGrid; }
    bool isTreePageShown() const;

    const KsImageRef& activeImage() const { return m_image; }
    const QList<FilterInfo*>& filters() const { return m_filters; }
    KsTreeWidget* tree() const { return m_tree; }
    QStackedWidget* pageStack() const { return m_pages; }
    KsVPaneGroup* treePage() const { return m_treePage; }
    KsVPaneGroup* filterPage() const { return m_filterPage; }
    KsVPaneGroup* defaultsPage() const { return m_defaultsPage; }
    KsSectionTitle* imageTitle() const { return m_imageTitle; }
    KsSectionTitle* adjustmentsTitle() const { return m_adjustmentsTitle; }
    KsIconButton* sortButton() const { return m_sortButton; }
    KsIconButton* beforeAfterButton() const { return m_beforeAfterButton; }
    KsIconButton* revertButton() const { return m_revertButton; }
    KsIconButton* saveXmpButton() const { return m_saveXmpButton; }
    KsPushButton* cancelButton() const { return m_cancelButton; }
    KsPushButton* doneButton() const { return m_doneButton; }
    KsPushButton* defaultsButton() const { return m_defaultsButton; }

    // --- The filter page -----------------------------------------------------

    // The running adjustment's panel, or null.
    KsFilterPanel* filterPanel() const { return m_filterPanel; }
    KsRaster* adjustedRaster() const { return m_session->raster(); }
    int adjustedInstance() const { return m_session->instance(); }
    // The running adjustment without its widgets.
    KsAdjustmentSession* adjustmentSession() const { return m_session; }
    KsTitleBar* filterTitle() const { return m_filterTitle; }
    QLabel* filterSubtitle() const { return m_filterSubtitle; }
    QString filterHelpPage() const { return m_helpPage; }
    KsPushButton* filterHelpButton() const { return m_filterHelpButton; }
    KsIconButton* filterBeforeAfterButton() const { return m_filterBeforeAfterButton; }
    KsIconButton* filterRevertButton() const { return m_filterRevertButton; }
    KsIconButton* filterApplyButton() const { return m_filterApplyButton; }
    KsPushButton* filterCancelButton() const { return m_filterCancelButton; }
    KsPushButton* filterDoneButton() const { return m_filterDoneButton; }

    // Ends the running adjustment; revert discards its changes.
    void finishFilterAdjustment(bool revert);
    // Settles a running adjustment by asking the user, before another
    // image becomes active.
    void confirmPendingAdjustment();
    // The subtitle of a filter's page from the image's metadata.
    static QString filterSubtitleText(const QString& filterName, const KsMetadata& metadata);

    // The row's filter, or null for a caption row.
    static FilterInfo* filterInfo(QTreeWidgetItem* item);
    // The first row of the table with the class and instance, or null.
    FilterInfo* findFilter(const QString& rasterClass, int instance) const;
    int findItemIndex(const QString& name) const;
    QTreeWidgetItem* findItem(const QString& name) const;

    // The filter order: the table's names; the stored order reconciled
    // with them; the stored order written; display texts by name.
    QStringList allFilterNames() const;
    QStringList filterOrder() const;
    void applyFilterOrder();
    static void writeFilterOrder(const QStringList& names);
    QHash<QString, QString> filterDisplayNames() const;

    // The raster that carries the row's filter in the active layer, or
    // null; under the caller's hold of the image's lock.
    KsRaster* rasterForItem(QTreeWidgetItem* item, KsReadLocker& lock) const;
    void updateItemState(QTreeWidgetItem* item, KsReadLocker& lock);
    void updateButtonTexts();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- Capture information, quick render and processing defaults ---
    KsCaptureGrid* captureGrid() const { return m_captureGrid; }
    KsQuickRenderControl* quickRenderControl() const { return m_quickRender; }
    KsProcessingDefaultsPage* defaultsForm() const { return m_defaultsForm; }

signals:
    void beginFilterAdjustment();
    void endFilterAdjustment();
    void requestQuickRender();
    void requestRenderAs();
    void requestCancel();
    void requestDone();
    void requestSaveXMP();
    // Declared for the module; nothing emits them.
    void requestSave();
    void requestSaveAs();
    void requestClose();

public slots:
    void sortFilters();
    void updateButtonStates();
    void styleSheetLoaded();
    // Capture information, quick render and processing defaults.
    void quickRender();
    void renderAs();
    void updateRenderLbl();
    void loadCameraAndLensItems();
    void showPrefsPage();

    void adjustSettings(QTreeWidgetItem* item);
    void onFilterDialogFinished();
    void onFilterDialogCancelled();
    void onFilterDialogRevert();
    void onFilterDialogReset();
    void onFilterDialogSetBefore();
    void onFilterDialogBeforeAfter();
    void filterApplyClicked();
    void filterDoneClicked();
    void filterCancelClicked();
    void showFilterHelp();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onImageActivated(KsImageRef image);
    void loadTree();
    void onItemClicked(QTreeWidgetItem* item, int col);
    void onItemHovered(QTreeWidgetItem* item, int col, bool state);
    void activateItem(QTreeWidgetItem* item, bool resume_background_requests);
    void activateItem(QTreeWidgetItem* item);
    void deactivateItem(QTreeWidgetItem* item);
    void presetAboutToChange();
    void presetChanged();
    void beginPaste();
    void finishPaste();
    void cancelClicked();
    void doneClicked();
    void globalRevert();
    void globalReset();
    void globalBefore();
    void globalAfter();
    void onLayerSelected(KsLayer*) {}
    void onItemPressed(QTreeWidgetItem*, int) {}
    void onItemDoubleClicked(QTreeWidgetItem*, int) {}

private:
    void filterTable();
    void buildTreePage();
    void buildFilterPage();
    KsEditorModule* editorModule() const;
    // The accepting and discarding steps of done, Return, cancel, Escape.
    void acceptAdjustment();
    void discardAdjustment();
    // The adjustment session, whose lock locks the editor module.
    KsAdjustmentSession* newAdjustmentSession();
    QHBoxLayout* buildButtonRow();
    void addFilterItem(FilterInfo* info, const QString& argument);
    void addCaptionItem(const QString& text);
    int rowHeight() const;
    void setRowSizeHints(QTreeWidgetItem* item) const;
    void setRowColor(QTreeWidgetItem* item, QPalette::ColorGroup group);
    // The image's signals that the panel follows, for the held image.
    void connectImage();
    // Suspends or resumes the active viewer's rendering, when there is one.
    void suspendRendering();
    void resumeRendering();
    KsViewport* activeViewport() const;
    // Runs an image-wide action under the write lock, then rebuilds the
    // tree and drops the image's cached preview.
    template <class Action>
    void runImageAction(Action action);
    bool keyPressFiltered(QKeyEvent* event);
    // Escape, Return and the revert keys of a running adjustment.
    bool filterPageKey(QKeyEvent* event);
    // Escape on the tree page: cancelling throws the edits away, so a
    // modified image asks first.
    void requestCancelConfirmed();

    QStackedWidget* m_pages = nullptr;
    KsVPaneGroup* m_treePage = nullptr;
    KsVPaneGroup* m_filterPage = nullptr;
    KsVPaneGroup* m_defaultsPage = nullptr;
    KsImageRef m_image;
    KsViewerGrid* m_viewerGrid = nullptr;
    QList<FilterInfo*> m_filters;
    KsTreeWidget* m_tree = nullptr;
    KsVPane* m_browserPane = nullptr;
    KsSectionTitle* m_imageTitle = nullptr;
    KsSectionTitle* m_adjustmentsTitle = nullptr;
    KsIconButton* m_sortButton = nullptr;
    QHBoxLayout* m_presetRow = nullptr;
    KsPushButton* m_defaultsButton = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    KsIconButton* m_beforeAfterButton = nullptr;
    KsIconButton* m_revertButton = nullptr;
    KsIconButton* m_saveXmpButton = nullptr;
    KsPushButton* m_cancelButton = nullptr;
    KsPushButton* m_doneButton = nullptr;

    // --- Capture information, quick render and processing defaults ---
    // Places the capture grid under the image title, the render buttons at
    // the start of the button row and the defaults form on its page.
    void buildCaptureAndRender();
    // The grid and the render buttons follow the panel's image.
    void followImageForCapture();
    KsCaptureGrid* m_captureGrid = nullptr;
    KsQuickRenderControl* m_quickRender = nullptr;
    KsProcessingDefaultsPage* m_defaultsForm = nullptr;
    // The filter page and the running adjustment.
    KsTitleBar* m_filterTitle = nullptr;
    QLabel* m_filterSubtitle = nullptr;
    KsPushButton* m_filterHelpButton = nullptr;
    KsIconButton* m_filterBeforeAfterButton = nullptr;
    KsIconButton* m_filterRevertButton = nullptr;
    KsIconButton* m_filterApplyButton = nullptr;
    KsPushButton* m_filterCancelButton = nullptr;
    KsPushButton* m_filterDoneButton = nullptr;
    KsFilterPanel* m_filterPanel = nullptr;
    KsAdjustmentSession* m_session = newAdjustmentSession();
    // The row is found again by its filter's name: the tree may have been
    // rebuilt meanwhile.
    QString m_adjustName;
    bool m_wasActive = false;
    QPointer<KsRasterViewer> m_adjustViewer;
    float m_savedZoom = 1.0f;
    KsPoint m_savedOrigin{0, 0};
    QString m_helpPage;
};
