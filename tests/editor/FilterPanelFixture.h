#pragma once

#include "EditorFixture.h"
#include "FilterTestStage.h"

#include "core/KsRefPtr.h"
#include "core/KsWriteLocker.h"
#include "editor/KsFilterPanel.h"
#include "image/document/KsImage.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QSpacerItem>
#include <gtest/gtest.h>

#include <memory>

// A source with no parameters, under a FilterTestStage.
class PanelTestSource : public KsRaster
{
    Q_OBJECT
public:
    PanelTestSource(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        paramSets().append(new KsParamSet);
        init(lock);
    }
};

// An image in memory with the test stage as a raster of its own, and a
// panel for it.
class FilterPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editorTestApp();
        FilterTestStage::registerOnce();
        image = KsRefPtr<KsImage>(new KsImage);
        KsWriteLocker w(image->lock());
        KsRefPtr<PanelTestSource> source(new PanelTestSource(image.get(), w));
        image->createBaseLayer(source.get(), w);
        stage = KsRefPtr<FilterTestStage>(new FilterTestStage(image.get(), w));
    }
    void TearDown() override
    {
        panel.reset();
        stage.reset();
        image.reset();
        QCoreApplication::processEvents();
    }

    KsFilterPanel* makePanel(int instance = 0)
    {
        panel = std::make_unique<KsFilterPanel>();
        panel->setFilter(stage.get(), instance, image, nullptr);
        return panel.get();
    }
    // The parameter of the test stage's first set at the index.
    KsParamSpec* param(int index) const { return stage->paramSet(0)->param(index); }

    // The height of the fixed gap just before the widget in its pane, or
    // -1 when the item before it is no gap (or there is none).
    static int gapBefore(QWidget* widget)
    {
        auto* layout = qobject_cast<QBoxLayout*>(widget->parentWidget()->layout());
        const int index = layout ? layout->indexOf(widget) : -1;
        if (index < 1 || !layout->itemAt(index - 1)->spacerItem())
            return -1;
        return layout->itemAt(index - 1)->spacerItem()->sizeHint().height();
    }

    KsRefPtr<KsImage> image;
    KsRefPtr<FilterTestStage> stage;
    std::unique_ptr<KsFilterPanel> panel;
};
