// The widget kit's gallery: its buttons, inputs and indicators in the dark
// theme, for developers to look at.
//
// Usage: ks_widget_gallery [screenshot.png]
// With a path the window is saved there once it has been shown, and the
// program quits.

#include "widgets/KsAction.h"
#include "widgets/KsAltCheckboxStyle.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsCustomStyle.h"
#include "widgets/KsDoubleSpinBox.h"
#include "widgets/KsHPane.h"
#include "widgets/KsHSeparator.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsListWidget.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsRadioButton.h"
#include "widgets/KsSlider.h"
#include "widgets/KsSpinBox.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTintedIcon.h"
#include "widgets/KsTreeWidget.h"
#include "widgets/KsVPane.h"

#include "core/KsDisplayScaling.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QImageWriter>
#include <QLabel>
#include <QTimer>

#include <cstdio>

namespace {

// Makes the bold title above a group. Bold is set on a local copy of the font, so the style
// manager's label font stays as it is.
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = KsStyleManager::instance()->labelFont();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The common base of the sample rows: callers append their widgets from left to right and most
// finish with a stretch, which takes up the spare width so that the widgets keep their natural
// size at the left.
KsHPane* row()
{
    auto* pane = new KsHPane;
    pane->boxLayout()->setSpacing(ksScaled(8));
    return pane;
}

// Builds the row of icon buttons, a tinted picture and push buttons. The owner is passed on to the
// pin action, which is not itself a widget in the row, so it must live as long as the button made
// from that action.
KsHPane* buttonsRow(QWidget* owner)
{
    KsHPane* pane = row();
    // Each name becomes a resource path, for example "plus" gives :/images/plus.png, so a name
    // added here needs a picture of that name in the resources.
    for (const char* name : {"plus", "minus", "reset", "close", "down", "right_arrow", "quality_indicator"})
        pane->addWidget(new KsIconButton(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)), ksScaled(22)));
    auto* pin = new KsAction(QStringLiteral(":/images/pin.png"), QStringLiteral("Pin"), QStringLiteral("Pin the panel"), owner);
    // The action gets a second icon, text and tip for its checked state, and is then checked, so
    // that the gallery shows the pinned look instead of the plain one.
    pin->setCheckedState(QStringLiteral(":/images/pinned.png"), QStringLiteral("Unpin"), QStringLiteral("Unpin the panel"));
    pin->setChecked(true);
    pane->addWidget(new KsIconButton(pin, ksScaled(22)));
    // The same picture as the first button of the row, so the enabled and disabled looks can be
    // compared.
    auto* disabled = new KsIconButton(QStringLiteral(":/images/plus.png"), ksScaled(22));
    disabled->setEnabled(false);
    pane->addWidget(disabled);
    // A local static is built on the first call, which comes after main has created the
    // QApplication that pixmaps need, and it outlives the row.
    static KsTintedIcon tinted(QStringLiteral(":/images/reset.png"));
    auto* tintedLabel = new QLabel;
    // The label receives one finished pixmap of 16 by 16 scaled units, not the icon itself, so it
    // does not change with the state of the widget.
    tintedLabel->setPixmap(tinted.icon(QColor(90, 170, 240), Qt::gray).pixmap(ksScaledSize(QSize(16, 16))));
    pane->addWidget(tintedLabel);
    auto* push = new KsPushButton(QStringLiteral("Sort by"));
    auto* menu = new KsMenu(push);
    menu->addAction(QStringLiteral("Name"));
    menu->addAction(QStringLiteral("Date"));
    push->setPopupMenu(menu);
    pane->addWidget(push);
    pane->addWidget(new KsPushButton(QStringLiteral("Apply")));
    pane->addStretch();
    return pane;
}

KsHPane* inputsRow()
{
    KsHPane* pane = row();
    auto* slider = new KsSlider(Qt::Horizontal);
    // The range comes before the value, so that 35 is set against the range it is meant for; the
    // spin box below follows the same order.
    slider->setRange(0, 100);
    slider->setValue(35);
    slider->setMinimumWidth(ksScaled(140));
    pane->addWidget(slider);
    auto* spin = new KsSpinBox;
    spin->setRange(-100, 100);
    spin->setValue(12);
    pane->addWidget(spin);
    auto* dspin = new KsDoubleSpinBox;
    dspin->setValue(0.75);
    pane->addWidget(dspin);
    auto* combo = new KsComboBox;
    for (const char* text : {"All", "", "Tone", "Color", "Detail"})
        combo->addItem(QString::fromLatin1(text));
    pane->addWidget(combo);
    pane->addStretch();
    return pane;
}

KsHPane* checksRow()
{
    KsHPane* pane = row();
    auto* on = new KsRadioButton(QStringLiteral("Conservative"));
    on->setChecked(true);
    pane->addWidget(on);
    pane->addWidget(new KsRadioButton(QStringLiteral("Aggressive")));
    // One line per check box. The first two use the custom style and the last three the
    // alternative one; the partial state appears only in the last.
    const struct
    {
        const char* text;
        Qt::CheckState state;
        bool alternative;
    } boxes[] = {{"Exposure", Qt::Checked, false}, {"Tone curve", Qt::Unchecked, false},
                 {"Sharpening", Qt::Checked, true}, {"Noise", Qt::Unchecked, true}, {"Color", Qt::PartiallyChecked, true}};
    for (const auto& b : boxes) {
        auto* box = new QCheckBox(QString::fromLatin1(b.text));
        // Only "Color" gets the third state, so clicking it steps through three states while the
        // other boxes toggle between two.
        box->setTristate(b.state == Qt::PartiallyChecked);
        box->setCheckState(b.state);
        // QWidget::setStyle does not take ownership, so several boxes can share one style object,
        // which has to outlive them all.
        if (b.alternative)
            box->setStyle(KsStyleManager::instance()->altCheckboxStyle());
        else
            box->setStyle(KsStyleManager::instance()->customStyle());
        pane->addWidget(box);
    }
    pane->addStretch();
    return pane;
}

KsHPane* indicatorsRow()
{
    KsHPane* pane = row();
    // Shows every second level, starting at 0, to keep the row short.
    for (int level = 0; level < KsBusyIndicator::kLevels; level += 2) {
        auto* busy = new KsBusyIndicator(QStringLiteral("Level %1").arg(level));
        // Calls setBusy once more than the level's number: once for level 0, three times for level
        // 2. Level 0 thus still gets a call, unlike the "Idle" indicator after the loop, which
        // gets none.
        for (int i = 0; i <= level; ++i)
            busy->setBusy(level);
        pane->addWidget(busy);
    }
    pane->addWidget(new KsBusyIndicator(QStringLiteral("Idle")));
    pane->addStretch();
    return pane;
}

// Places a tree and a list side by side. Both have the same fixed height and a stretch factor of
// 1, so they share the width of the row and it needs no stretch at its end.
KsHPane* listsRow()
{
    KsHPane* pane = row();
    auto* tree = new KsTreeWidget;
    tree->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Images")});
    // Items built with a parent are inserted into the tree at once and belong to it, which is why
    // the two children need no variable. Their counts, 120 and 292, add up to the 412 of the
    // parent.
    auto* top = new QTreeWidgetItem(tree, {QStringLiteral("2026"), QStringLiteral("412")});
    new QTreeWidgetItem(top, {QStringLiteral("Coast"), QStringLiteral("120")});
    new QTreeWidgetItem(top, {QStringLiteral("Mountains"), QStringLiteral("292")});
    // Comes after the items are added, because it expands the items that exist at that moment. The
    // selected child(1) is "Mountains", which is visible only in the expanded tree.
    tree->expandAll();
    tree->setCurrentItem(top->child(1));
    tree->setFixedHeight(ksScaled(110));
    pane->addWidget(tree, 1);
    auto* list = new KsListWidget;
    for (const char* text : {"Daylight", "Shade", "Tungsten", "Flash"})
        list->addItem(QString::fromLatin1(text));
    list->setCurrentRow(1);
    list->setFixedHeight(ksScaled(110));
    pane->addWidget(list, 1);
    return pane;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvane"));
    KsStyleManager::instance()->applyToApplication();

    // Never shown; it only serves as the owner of the pin action. Declared before the window, it
    // is destroyed after it and so outlives the button that uses the action.
    QWidget owner;
    KsVPane window;
    window.setWindowTitle(QStringLiteral("Widget kit gallery"));
    window.boxLayout()->setContentsMargins(ksScaled(14), ksScaled(14), ksScaled(14), ksScaled(14));
    window.boxLayout()->setSpacing(ksScaled(8));
    window.addWidget(heading(QStringLiteral("Buttons")));
    window.addWidget(buttonsRow(&owner));
    window.addWidget(new KsHSeparator);
    window.addWidget(heading(QStringLiteral("Inputs")));
    window.addWidget(inputsRow());
    window.addWidget(checksRow());
    window.addWidget(new KsHSeparator);
    window.addWidget(heading(QStringLiteral("Indicators")));
    window.addWidget(indicatorsRow());
    window.addWidget(new KsHSeparator);
    window.addWidget(heading(QStringLiteral("Lists")));
    window.addWidget(listsRow());
    // Has to follow the last addWidget, since the height comes from the size hint of the complete
    // content; only the width is fixed.
    window.resize(ksScaled(760), window.sizeHint().height());
    window.show();

    if (argc > 1) {
        const QString path = QString::fromLocal8Bit(argv[1]);
        // The timer fires only once app.exec() runs, which gives the window 300 ms to be laid out
        // and painted. The path is captured by value because the local variable is gone by then;
        // the window can be captured by reference because it lives until main returns.
        QTimer::singleShot(300, [path, &window] {
            QImageWriter writer(path, "png");
            const bool saved = writer.write(window.grab().toImage());
            if (!saved)
                std::fprintf(stderr, "cannot save %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
            // Ends the event loop, so app.exec() returns this value as the exit code: 0 when the
            // picture was written, 1 when not. Without a path the loop runs until the window is
            // closed.
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
