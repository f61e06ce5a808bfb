#pragma once

#include "browser/KsThumbLayout.h"

// The tray's strip of the open images, in the order opened. A file's
// first copy is appended here; further copies are placed after the file's
// items by the grid itself, which also removes them when they close. The
// thumbs show only close buttons; refresh() does nothing. GUI thread only.
class KsOpenedStrip : public KsThumbLayout
{
    Q_OBJECT

public:
    explicit KsOpenedStrip(QWidget* parent = nullptr);
    ~KsOpenedStrip() override;

public slots:
    void requestCloseAll();
    void help();

protected slots:
    void refresh() override;

private slots:
    void onImageOpened(KsImageProxy proxy);
    void onImageClosing(KsImageRef image);
};
