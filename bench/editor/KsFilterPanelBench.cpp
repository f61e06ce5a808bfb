// Building the controls of one filter: a panel for 60 parameters of mixed
// kinds, against 60 bare QLabel + QSlider rows built in the same run.
//
// Two more references put the figure in context. The panel case delivers
// the events its widgets post (polish and layout requests) outside the
// timing, while the bare rows are deleted with theirs still queued, which
// costs them a search of the queue per widget; the same bare rows with
// their events delivered the panel's way show that part. The bare Qt rows
// of the same widgets as the panel's rows (value field and menu button of
// a slider row, check box, combo box, line edit, section titles) show how
// much of the panel's time is the construction of Qt's own widgets. They
// make a line edit per value and text field, which the panel's rows make
// only when a field is first used.

#include "EditorBenchApp.h"

#include "editor/KsBoolParamControl.h"
#include "editor/KsEnumParamControl.h"
#include "editor/KsExposureParamControl.h"
#include "editor/KsFilterPanel.h"
#include "editor/KsFloatParamControl.h"
#include "editor/KsIntParamControl.h"
#include "editor/KsLineEditParamControl.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "params/KsSpacerParam.h"
#include "params/KsTextParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kParams = 60;

// 60 parameters: in every ten four sliders (int and float), two switches,
// an enumeration, an exposure row, a text and a spacer; the second half
// in groups of ten.
std::unique_ptr<KsParamSet> mixedSet()
{
    auto set = std::make_unique<KsParamSet>();
    KsParamSet* target = set.get();
    for (int i = 0; i < kParams; ++i) {
        if (i >= kParams / 2 && i % 10 == 0) {
            auto* group = new KsParamGroup(QStringLiteral("g%1").arg(i), QStringLiteral("Group %1").arg(i));
            set->addParam(group);
            target = group;
        }
        KsParamSpec* param = nullptr;
        switch (i % 10) {
        case 0: case 1: param = new KsIntParam; break;
        case 2: case 3: param = new KsFloatParam; break;
        case 4: case 5: param = new KsBoolParam; break;
        case 6: {
            auto* choice = new KsEnumParam;
            choice->addItem(QStringLiteral("One"));
            choice->addItem(QStringLiteral("Two"));
            param = choice;
            break;
        }
        case 7: param = new KsExposureParam; break;
        case 8: param = new KsTextParam; break;
        default: param = new KsSpacerParam; break;
        }
        param->setLabel(QStringLiteral("Parameter %1").arg(i));
        target->addParam(param);
    }
    return set;
}

void BM_FilterPanelBuild(benchmark::State& state)
{
    editorBenchApp();
    std::unique_ptr<KsParamSet> set = mixedSet();
    for (auto _ : state) {
        KsFilterPanel panel;
        panel.buildControls(set.get());
        benchmark::DoNotOptimize(panel.controlCount());
        state.PauseTiming();
        // The queued connections of the set are dropped with the panel.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FilterPanelBuild)->Unit(benchmark::kMillisecond);

// The same rows of the widget kit without the panel: what the panel adds
// is the difference to the first case.
void BM_KitRowsWithoutPanel(benchmark::State& state)
{
    editorBenchApp();
    std::unique_ptr<KsParamSet> set = mixedSet();
    QList<KsParamSpec*> params;
    set->collectParams(params);
    for (auto _ : state) {
        QWidget panel;
        auto* layout = new QVBoxLayout(&panel);
        for (KsParamSpec* param : params) {
            QWidget* row = nullptr;
            switch (param->type()) {
            case KsParamSpec::BoolParam: row = new KsBoolParamControl(static_cast<KsBoolParam*>(param), &panel); break;
            case KsParamSpec::IntParam: row = new KsIntParamControl(static_cast<KsIntParam*>(param), &panel); break;
            case KsParamSpec::FloatParam: row = new KsFloatParamControl(static_cast<KsFloatParam*>(param), &panel); break;
            case KsParamSpec::EnumParam: row = new KsEnumParamControl(static_cast<KsEnumParam*>(param), &panel); break;
            case KsParamSpec::ExposureParam:
                row = new KsExposureParamControl(static_cast<KsExposureParam*>(param), &panel);
                break;
            case KsParamSpec::TextParam:
                row = new KsLineEditParamControl(static_cast<KsTextParam*>(param), &panel);
                break;
            default: break;
            }
            if (row)
                layout->addWidget(row);
        }
        benchmark::DoNotOptimize(layout->count());
    }
}
BENCHMARK(BM_KitRowsWithoutPanel)->Unit(benchmark::kMillisecond);

// The reference rows: a bare label and slider per parameter.
void buildBareRows(QWidget& panel)
{
    auto* layout = new QVBoxLayout(&panel);
    for (int i = 0; i < kParams; ++i) {
        auto* row = new QWidget(&panel);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(new QLabel(QStringLiteral("Parameter %1").arg(i), row));
        rowLayout->addWidget(new QSlider(Qt::Horizontal, row));
        layout->addWidget(row);
    }
    benchmark::DoNotOptimize(layout->count());
}

void BM_BareLabelSliderRows(benchmark::State& state)
{
    editorBenchApp();
    for (auto _ : state) {
        QWidget panel;
        buildBareRows(panel);
    }
}
BENCHMARK(BM_BareLabelSliderRows)->Unit(benchmark::kMillisecond);

// The bare rows, with their posted events delivered outside the timing as
// in the panel case.
void BM_BareLabelSliderRowsEventsDelivered(benchmark::State& state)
{
    editorBenchApp();
    for (auto _ : state) {
        QWidget panel;
        buildBareRows(panel);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareLabelSliderRowsEventsDelivered)->Unit(benchmark::kMillisecond);

// One bare Qt row: a widget with a box layout holding the given widgets and
// a menu button.
QWidget* bareRow(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* row = new QWidget(parent);
    auto* rowLayout = new QHBoxLayout(row);
    for (QWidget* widget : widgets) {
        widget->setParent(row);
        rowLayout->addWidget(widget);
    }
    auto* menu = new QToolButton(row);
    menu->setArrowType(Qt::DownArrow);
    menu->setAutoRaise(true);
    rowLayout->addWidget(menu);
    return row;
}

// Bare Qt rows of the same widgets as the panel's rows for the set above,
// events delivered as in the panel case.
void BM_BareRowsOfThePanelsWidgets(benchmark::State& state)
{
    editorBenchApp();
    for (auto _ : state) {
        QWidget panel;
        auto* layout = new QVBoxLayout(&panel);
        for (int i = 0; i < kParams; ++i) {
            if (i >= kParams / 2 && i % 10 == 0)
                layout->addWidget(new QLabel(QStringLiteral("Group %1").arg(i), &panel));
            const QString label = QStringLiteral("Parameter %1").arg(i);
            QWidget* row = nullptr;
            switch (i % 10) {
            case 0: case 1: case 2: case 3:
                row = bareRow(&panel, {new QLabel(label), new QSlider(Qt::Horizontal), new QLineEdit(QStringLiteral("0.00"))});
                break;
            case 4: case 5: row = bareRow(&panel, {new QCheckBox(label)}); break;
            case 6: case 7: {
                auto* combo = new QComboBox;
                combo->addItem(QStringLiteral("One"));
                combo->addItem(QStringLiteral("Two"));
                row = bareRow(&panel, {new QLabel(label), combo});
                break;
            }
            case 8: row = bareRow(&panel, {new QLabel(label), new QLineEdit}); break;
            default: break;
            }
            if (row)
                layout->addWidget(row);
        }
        benchmark::DoNotOptimize(layout->count());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareRowsOfThePanelsWidgets)->Unit(benchmark::kMillisecond);

} // namespace
