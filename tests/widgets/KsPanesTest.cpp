/*
 * Fills four unparented box-layout panes, two horizontal and two vertical, and reads the result
 * back from the QBoxLayout each one hands out. The panes start with no margins and no spacing, and
 * the add, insert and remove calls show up as changes in that layout's items.
 */
#include "WidgetTestApp.h"

#include "widgets/KsHPane.h"
#include "widgets/KsHPaneGroup.h"
#include "widgets/KsVPane.h"
#include "widgets/KsVPaneGroup.h"

#include <QBoxLayout>
#include <QLabel>
#include <gtest/gtest.h>

TEST(KsPane, ZeroMarginLayoutsThatTheOwnerFills)
{
    widgetTestApp();
    KsHPane h;
    KsVPane v;
    KsHPaneGroup hg;
    KsVPaneGroup vg;
    EXPECT_EQ(QBoxLayout::LeftToRight, h.boxLayout()->direction());
    EXPECT_EQ(QBoxLayout::TopToBottom, v.boxLayout()->direction());
    EXPECT_EQ(QBoxLayout::LeftToRight, hg.boxLayout()->direction());
    EXPECT_EQ(QBoxLayout::TopToBottom, vg.boxLayout()->direction());
    for (QBoxLayout* layout : {h.boxLayout(), v.boxLayout(), hg.boxLayout(), vg.boxLayout()}) {
        EXPECT_EQ(QMargins(), layout->contentsMargins());
        EXPECT_EQ(0, layout->spacing());
    }

    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    v.addWidget(first, 2, Qt::AlignRight);
    v.addSpacing(7);
    v.addLayout(new QHBoxLayout);
    v.addStretch();
    // Index 1 lies right after the first label, so the items become first, second, spacing, nested
    // layout and stretch: five in all.
    v.insertWidget(1, second);
    QBoxLayout* layout = v.boxLayout();
    ASSERT_EQ(5, layout->count());
    EXPECT_EQ(first, layout->itemAt(0)->widget());
    EXPECT_EQ(Qt::AlignRight, layout->itemAt(0)->alignment());
    EXPECT_EQ(2, layout->stretch(0));
    EXPECT_EQ(second, layout->itemAt(1)->widget());
    EXPECT_EQ(7, layout->itemAt(2)->spacerItem()->sizeHint().height()) << "the spacing is taken as given";
    EXPECT_NE(nullptr, layout->itemAt(3)->layout());
    v.removeWidget(second);
    EXPECT_EQ(4, layout->count());
    EXPECT_EQ(&v, second->parentWidget()) << "a removed widget stays the pane's child";

    hg.addWidget(new QLabel);
    hg.addSpacing(3);
    hg.addStretch(1);
    EXPECT_EQ(3, hg.boxLayout()->count());
    // A spacer has its size along the layout's direction, so the 3 pixels are a width here, where
    // the 7 above were a height.
    EXPECT_EQ(3, hg.boxLayout()->itemAt(1)->spacerItem()->sizeHint().width());
}
