#include "editor/KsViewerGrid.h"

#include "editor/KsEditorTool.h"
#include "editor/KsRasterViewer.h"

#include <QGridLayout>

namespace {
constexpr int kViewerCount = 16;
}

KsViewerGrid::KsViewerGrid(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kViewerCount; ++i) {
        auto* viewer = new KsRasterViewer(this);
        m_viewers.append(viewer);
        if (i == 0)
            layout->addWidget(viewer, 0, 0);
        else
            viewer->hide();
    }
    m_activeViewer = m_viewers.first();
}

KsViewerGrid::~KsViewerGrid() = default;
