#pragma once

#include "widgets/KsSmallDialog.h"

class KsMetadata;
class KsTextBrowser;

// The single "Metadata" dialog: a record's file-information page.
class KsMetadataDlg : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsMetadataDlg(QWidget* parent = nullptr);
    ~KsMetadataDlg() override;

    // Created on first use and registered for clean-up.
    static KsMetadataDlg* instance();

    // Fills the dialog with the record's report, centres it on the global
    // point but keeps it at least 20 pixels inside the parent's main
    // window, and runs it modally.
    void showMetadata(QWidget* parent, const QPoint& globalPoint, const KsMetadata& record);

    // Where a dialog of that size goes: centred on the point, kept the
    // margin inside the window, shrunk when the window is smaller.
    static QRect placement(const QSize& size, const QPoint& point, const QRect& window, int margin = 20);

    KsTextBrowser* browser() const { return m_browser; }

private:
    KsTextBrowser* m_browser;
};
