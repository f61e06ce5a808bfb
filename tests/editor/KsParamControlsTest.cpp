/*
 * Exercises the rows that edit a single parameter: check box, slider with value field, list and
 * text. Data runs both ways. A user's change goes from the widget into the parameter at once, with
 * the row named as caller, while a change made elsewhere reaches the row as a queued signal, so
 * the tests settle the event loop before they look at the widget. The shared tests run over a
 * table of row kinds, and the rest cover what is particular to one kind, such as snapping,
 * locales, disabled items and updates from a worker thread.
 */
#include "EditorFixture.h"

#include "editor/KsBoolParamControl.h"
#include "editor/KsEnumParamControl.h"
#include "editor/KsExposureParamControl.h"
#include "editor/KsFloatParamControl.h"
#include "editor/KsIntParamControl.h"
#include "editor/KsLineEditParamControl.h"
#include "editor/KsTextParamControl.h"
#include "numerics/KsStepFunc.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsTextParam.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMarkedSlider.h"
#include "widgets/KsValueField.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <gtest/gtest.h>

namespace {

// Counts a parameter's change signals and remembers their callers.
struct ChangeLog
{
    explicit ChangeLog(KsParamSpec* param)
    {
        // Connected without a receiver object, so the lambda runs directly inside the emit and
        // needs no event loop. The connection lasts as long as the parameter, so the log has to
        // outlive the last change.
        QObject::connect(param, &KsParamSpec::paramChanged, [this](KsParamSpec*, void* caller) { callers << caller; });
    }
    QList<void*> callers;
};

// Delivers the queued updates of the rows. The second pass picks up what the handlers of the first
// may have posted, such as an unwanted write back.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Selecting everything first makes the typed text replace the shown value; Return then commits it.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The slider counts steps of 0.1 from 0, so the default 2.0 is position 20 and the maximum 10 is
// position 100. Dragging snaps to multiples of 0.5.
std::unique_ptr<KsFloatParam> makeFloat()
{
    auto p = std::make_unique<KsFloatParam>();
    p->setRange(0.0f, 10.0f, 0.1f, 0.5f);
    p->setDefault(2.0f);
    p->setValue(2.0f, nullptr);
    return p;
}

// The separator takes an index of its own: Zero is 0, the separator 1, Two 2 and Three 3. An item
// added by a test afterwards gets index 4.
void fillEnum(KsEnumParam* p)
{
    p->addItem(QStringLiteral("Zero"));
    p->addSeparator();
    p->addItem(QStringLiteral("Two"));
    p->addItem(QStringLiteral("Three"));
    p->setDefaultIndex(0);
    p->setCurrentIndex(0, nullptr);
}

// Serves both the enum and the exposure parameter. The raw pointer passes to the caller, which
// wraps it in a unique_ptr.
template <class T> KsParamSpec* makeEnum()
{
    auto* p = new T;
    fillEnum(p);
    return p;
}

// One kind of plain row: how to build it, change it as a user would, change
// the parameter from elsewhere, and read what the row shows.
struct RowKind
{
    const char* name;
    // Returns a new parameter that the caller owns; the row made from it refers to it without
    // owning it.
    std::function<KsParamSpec*()> makeParam;
    std::function<QWidget*(KsParamSpec*)> makeRow;
    // Must change the value it finds by exactly one write, since the shared test expects one
    // signal for it. The same holds for the change from elsewhere, which runs after it.
    std::function<void(QWidget*)> userChange;
    std::function<void(KsParamSpec*)> otherChange;
    // The shown text and the parameter's value are both turned into strings of one format, so that
    // they can be compared for every kind of row.
    std::function<QString(QWidget*)> shown;
    std::function<QString(KsParamSpec*)> value;
    QString otherShown;
    // Compared with the row's text as well as with the parameter, so it has to be written as the
    // row shows it, for example "2.00" for the float.
    QString defaultValue;
};

QList<RowKind> rowKinds()
{
    // These helpers narrow the base pointer that the table's functions receive. The entries
    // capture them by value because they outlive this function.
    auto text = [](KsParamSpec* p) { return static_cast<KsTextParam*>(p); };
    auto fl = [](KsParamSpec* p) { return static_cast<KsFloatParam*>(p); };
    auto in = [](KsParamSpec* p) { return static_cast<KsIntParam*>(p); };
    auto en = [](KsParamSpec* p) { return static_cast<KsEnumParam*>(p); };
    return {
        {"bool",
         [] {
             auto* p = new KsBoolParam;
             p->setDefault(false);
             return p;
         },
         [](KsParamSpec* p) { return new KsBoolParamControl(static_cast<KsBoolParam*>(p)); },
         [](QWidget* r) { QTest::mouseClick(static_cast<KsBoolParamControl*>(r)->checkBox(), Qt::LeftButton); },
         [](KsParamSpec* p) { static_cast<KsBoolParam*>(p)->setValue(false, nullptr); },
         [](QWidget* r) { return QString::number(static_cast<KsBoolParamControl*>(r)->isChecked()); },
         [](KsParamSpec* p) { return QString::number(static_cast<KsBoolParam*>(p)->value()); }, "0", "0"},
        {"int",
         [] {
             auto* p = new KsIntParam;
             p->setRange(0, 100, 1);
             p->setDefault(10);
             p->setValue(10, nullptr);
             return p;
         },
         [](KsParamSpec* p) { return new KsIntParamControl(static_cast<KsIntParam*>(p)); },
         [](QWidget* r) { typeInto(static_cast<KsIntParamControl*>(r)->valueField(), QStringLiteral("42")); },
         [in](KsParamSpec* p) { in(p)->setValue(7, nullptr); },
         [](QWidget* r) { return static_cast<KsIntParamControl*>(r)->valueField()->text(); },
         [in](KsParamSpec* p) { return QString::number(in(p)->value()); }, "7", "10"},
        {"float", [] { return makeFloat().release(); },
         [](KsParamSpec* p) { return new KsFloatParamControl(static_cast<KsFloatParam*>(p)); },
         [](QWidget* r) { typeInto(static_cast<KsFloatParamControl*>(r)->valueField(), QStringLiteral("4.5")); },
         [fl](KsParamSpec* p) { fl(p)->setValue(7.5f, nullptr); },
         [](QWidget* r) { return static_cast<KsFloatParamControl*>(r)->valueField()->text(); },
         [fl](KsParamSpec* p) { return QString::asprintf("%1.2f", double(fl(p)->value())); }, "7.50", "2.00"},
        {"enum", [] { return makeEnum<KsEnumParam>(); },
         [](KsParamSpec* p) { return new KsEnumParamControl(static_cast<KsEnumParam*>(p)); },
         [](QWidget* r) { QTest::keyClick(static_cast<KsEnumParamControl*>(r)->comboBox(), Qt::Key_Down); },
         [en](KsParamSpec* p) { en(p)->setCurrentIndex(3, nullptr); },
         [](QWidget* r) { return QString::number(static_cast<KsEnumParamControl*>(r)->currentIndex()); },
         [en](KsParamSpec* p) { return QString::number(en(p)->currentIndex()); }, "3", "0"},
        {"exposure", [] { return makeEnum<KsExposureParam>(); },
         [](KsParamSpec* p) { return new KsExposureParamControl(static_cast<KsExposureParam*>(p)); },
         [](QWidget* r) { QTest::keyClick(static_cast<KsEnumParamControl*>(r)->comboBox(), Qt::Key_Down); },
         [en](KsParamSpec* p) { en(p)->setCurrentIndex(3, nullptr); },
         [](QWidget* r) { return QString::number(static_cast<KsEnumParamControl*>(r)->currentIndex()); },
         [en](KsParamSpec* p) { return QString::number(en(p)->currentIndex()); }, "3", "0"},
        {"line edit", [] { return new KsTextParam; },
         [](KsParamSpec* p) { return new KsLineEditParamControl(static_cast<KsTextParam*>(p)); },
         [](QWidget* r) { typeInto(static_cast<KsLineEditParamControl*>(r)->lineEdit(), QStringLiteral("abc")); },
         [text](KsParamSpec* p) { text(p)->setText(QStringLiteral("other"), nullptr); },
         [](QWidget* r) { return static_cast<KsLineEditParamControl*>(r)->text(); },
         [text](KsParamSpec* p) { return text(p)->text(); }, "other", ""},
        {"text", [] { return new KsTextParam; },
         [](KsParamSpec* p) { return new KsTextParamControl(static_cast<KsTextParam*>(p)); },
         [](QWidget* r) {
             // No Return here: the single key is the whole change, and it has to reach the
             // parameter by itself. One key also keeps it to one write.
             QTextEdit* e = static_cast<KsTextParamControl*>(r)->textEdit();
             e->setFocus();
             QTest::keyClick(e, Qt::Key_A);
         },
         [text](KsParamSpec* p) { text(p)->setText(QStringLiteral("other"), nullptr); },
         [](QWidget* r) { return static_cast<KsTextParamControl*>(r)->textEdit()->toPlainText(); },
         [text](KsParamSpec* p) { return text(p)->text(); }, "other", ""},
    };
}

} // namespace

TEST(KsParamControls, UserChangeWritesOnceOtherChangeDoesNotEchoResetGivesDefault)
{
    editorTestApp();
    for (const RowKind& kind : rowKinds()) {
        SCOPED_TRACE(kind.name);
        // The parameter is declared before the row, so the row is destroyed first and does not
        // outlive what it refers to.
        std::unique_ptr<KsParamSpec> param(kind.makeParam());
        std::unique_ptr<QWidget> row(kind.makeRow(param.get()));
        row->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get()));
        row->activateWindow();

        ChangeLog user(param.get());
        kind.userChange(row.get());
        settle();
        // An ASSERT, because the next check reads the first caller. A row that wrote again on its
        // own update would show up here as a second entry.
        ASSERT_EQ(1, user.callers.size()) << "a user change writes once";
        EXPECT_EQ(row.get(), user.callers.at(0)) << "with the row as caller";
        EXPECT_EQ(kind.value(param.get()), kind.shown(row.get()));

        // A fresh log starts at zero for the change from elsewhere. The earlier one goes on
        // counting, but its checks are done.
        ChangeLog other(param.get());
        kind.otherChange(param.get());
        settle();
        EXPECT_EQ(1, other.callers.size()) << "the row writes nothing back";
        // value() gives null for a missing entry, where at() would be out of range if the count
        // check above had failed.
        EXPECT_EQ(nullptr, other.callers.value(0));
        EXPECT_EQ(kind.otherShown, kind.shown(row.get()));

        // The reset acts on the parameter, and the row follows through the queued signal, so both
        // are compared only after settling.
        static_cast<KsControlBase*>(row.get())->resetAction()->trigger();
        settle();
        EXPECT_EQ(kind.defaultValue, kind.value(param.get()));
        EXPECT_EQ(kind.defaultValue, kind.shown(row.get()));
    }
}

// A panel that is being closed keeps its rows until its deferred delete,
// while the image's parameters go at once: the change and default signals
// queued for a row before then must not reach it (under AddressSanitizer a
// delivered one reads the deleted parameter).
TEST(KsParamControls, QueuedChangesOfADeletedParameterAreDropped)
{
    editorTestApp();
    for (const RowKind& kind : rowKinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<KsParamSpec> param(kind.makeParam());
        std::unique_ptr<QWidget> row(kind.makeRow(param.get()));
        const QString shownBefore = kind.shown(row.get());
        // From here until the parameter is gone no events are processed, so the three signals are
        // still queued for the row when their sender is deleted.
        kind.otherChange(param.get());
        emit param->defaultChanged();
        emit param->altStateChanged(param.get(), nullptr);
        param.reset();
        // Now the loop runs with the row alive and its parameter deleted, the moment at which a
        // pending signal would be delivered.
        settle();
        EXPECT_EQ(shownBefore, kind.shown(row.get())) << "the row kept what it showed";
    }
}

TEST(KsFloatParamControl, SliderDragSnapsAndTheReleaseStoresTheSnappedValue)
{
    editorTestApp();
    auto param = makeFloat();
    KsFloatParamControl row(param.get());
    row.resize(400, KsControlBase::rowHeight());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    KsMarkedSlider* slider = row.slider();
    EXPECT_EQ(0, slider->minimum());
    // The range 0 to 10 in steps of 0.1 gives 100 positions above the first.
    EXPECT_EQ(100, slider->maximum());

    QStyleOptionSlider option;
    // The option is filled in by hand so that the style can tell where it draws the handle and the
    // groove; the test then works with whatever style is in use.
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QPoint start = handle.center();
    // Pressing on the centre of the handle takes hold of it without moving it.
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    ASSERT_TRUE(slider->isSliderDown());
    // A move with the button held, to 37 % of the groove.
    const int span = groove.width() - handle.width();
    // The handle's centre travels over the groove less one handle width. 37 percent of that is a
    // value near 3.7, which is no multiple of 0.5, so snapping has something to do: 3.7 / 0.5 is
    // 7.4, rounded 7, which gives 3.5.
    const QPoint to(groove.left() + handle.width() / 2 + span * 37 / 100, start.y());
    // Built by hand to state the buttons exactly: a move changes no button, but the left one is
    // listed as held.
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    // Position 20 is the starting value 2.0. Without this check a drag that did nothing would
    // pass, as 2.0 is already a multiple of 0.5.
    ASSERT_NE(20, slider->value()) << "the drag moved the slider";
    const float dragged = param->value();
    EXPECT_FLOAT_EQ(std::round(dragged / 0.5f) * 0.5f, dragged) << "snapped while dragging";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
    // The release must keep the snapped value and not store the raw position under the mouse.
    EXPECT_FLOAT_EQ(dragged, param->value());
    EXPECT_EQ(param->stepFunc()->stepFromValue(param->value()), slider->value()) << "the slider shows the stored value";
}

TEST(KsFloatParamControl, GeometricStepFunctionMapsSliderPositionsBothWays)
{
    editorTestApp();
    KsFloatParam param;
    param.setRange(0.0f, 1000.0f, new KsGeometricStepFunc(0.0f, 10.0f, 1000.0f, 1.1f));
    const KsStepFunc* f = param.stepFunc();
    KsFloatParamControl row(&param);
    // The slider counts the steps of the function, not units of the value, so its maximum is the
    // step of 1000 and not 1000 itself.
    EXPECT_EQ(f->stepFromValue(1000.0f), row.slider()->maximum());

    param.setValue(100.0f, nullptr);
    // Needed in this direction only: the slider follows the parameter through a queued signal,
    // while the move of the slider below writes the parameter directly.
    settle();
    EXPECT_EQ(f->stepFromValue(100.0f), row.slider()->value());

    const int position = f->stepFromValue(500.0f);
    row.slider()->setValue(position);
    // Compared with the value of the step and not with 500, because the steps are discrete and the
    // nearest one need not hit 500 exactly.
    EXPECT_FLOAT_EQ(f->valueFromStep(position), param.value());
}

TEST(KsIntParamControl, AltStateButtonTogglesWithTheRowAsCallerAndTheMarkShowsTheAltDefault)
{
    editorTestApp();
    KsIntParam param;
    param.setRange(0, 100, 1);
    param.setAltDefault(30);
    // The first image is shown while the button is checked and the second while it is not, as the
    // two path checks below confirm.
    param.setAltMode(QStringLiteral(":/images/hand.png"), QStringLiteral(":/images/arrow2.png"),
                     QStringLiteral("Auto"));
    KsIntParamControl row(&param);
    ASSERT_NE(nullptr, row.altButton());
    EXPECT_EQ(QStringLiteral(":/images/hand.png"), row.altButton()->checkedImagePath());
    EXPECT_EQ(QStringLiteral(":/images/arrow2.png"), row.altButton()->imagePath());
    EXPECT_TRUE(row.slider()->hasMark());
    // With a range from 0 and a step of 1 the slider position equals the value, so the alternative
    // default 30 is marked at 30.
    EXPECT_EQ(30, row.slider()->markPosition());

    QSignalSpy spy(&param, &KsParamSpec::altStateChanged);
    row.show();
    QTest::mouseClick(row.altButton(), Qt::LeftButton);
    EXPECT_TRUE(param.altState());
    ASSERT_EQ(1, spy.count());
    // The second argument of the signal is the caller; the row passes itself, which lets it be
    // told from a change made elsewhere.
    EXPECT_EQ(&row, spy.at(0).at(1).value<void*>());

    param.setAltState(false, nullptr);
    settle();
    EXPECT_FALSE(row.altButton()->isChecked());
    // One signal from the click and one from the call above. A row that answered the update by
    // setting the state again could add a third.
    EXPECT_EQ(2, spy.count()) << "no echo";

    KsIntParam plain;
    plain.setRange(0, 10, 1);
    // Without an alternative mode there is no button. The control is a temporary, gone at the end
    // of the statement, so only the null result is looked at.
    EXPECT_EQ(nullptr, KsIntParamControl(&plain).altButton());
}

TEST(KsSliderParamControl, NumericFieldsTakeBothSeparatorsAndShowClampedOrOldValues)
{
    editorTestApp();
    // A default-constructed locale copies the one in force, which is put back at the end so that
    // later tests do not run with German number formats.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto param = makeFloat();
    KsFloatParamControl row(param.get());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    row.activateWindow();

    const struct
    {
        const char* typed;
        float value;
        const char* shown;
    } cases[] = {
        {"1,5", 1.5f, "1.50"}, {"1.5", 1.5f, "1.50"}, {"99", 10.0f, "10.00"}, {"-3", 0.0f, "0.00"},
        {"abc", 0.0f, "0.00"}, {"", 0.0f, "0.00"},
    };
    // The cases build on each other, so their order matters: "-3" is clamped and leaves 0, and the
    // unreadable "abc" then keeps that old value. Under the German locale too, the field shows a
    // point.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(row.valueField(), QString::fromLatin1(c.typed));
        EXPECT_FLOAT_EQ(c.value, param->value());
        EXPECT_EQ(QString::fromLatin1(c.shown), row.valueField()->text());
    }
    QLocale::setDefault(saved);
}

// The row's value field makes its line edit when clicked: what is typed
// there reaches the parameter, and the field shows the value it took.
TEST(KsSliderParamControl, ValueTypedAfterAClickOnTheFieldWritesTheParameter)
{
    editorTestApp();
    auto param = makeFloat();
    KsFloatParamControl row(param.get());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    row.activateWindow();
    // valueBox() gives the field itself and leaves it without a line edit, which the next check
    // needs; only the click may create that.
    KsValueField* field = row.valueBox();
    ASSERT_FALSE(field->hasLineEdit());
    EXPECT_EQ(QStringLiteral("2.00"), field->text());

    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
    ASSERT_TRUE(field->hasLineEdit());
    QLineEdit* edit = field->lineEdit();
    EXPECT_TRUE(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("3.5"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FLOAT_EQ(3.5f, param->value());
    EXPECT_EQ(QStringLiteral("3.50"), field->text());
    // 3.5 in steps of 0.1 from 0 is position 35.
    EXPECT_EQ(35, row.slider()->value());
}

TEST(KsEnumParamControl, StatusIconColoursAndDisabledItemsCannotBeChosen)
{
    editorTestApp();
    KsEnumParam param;
    fillEnum(&param);
    param.addItem(QStringLiteral("Four"));
    param.setShowStatus(true);
    // The id of Three equals its index, 3, so this is the item that the checks below find
    // disabled.
    param.setItemEnabledById(3, false);
    KsEnumParamControl row(&param);
    row.show();

    const struct
    {
        int status;
        QColor color;
    } cases[] = {{0, QColor(32, 180, 32)}, {1, QColor(180, 180, 32)}, {2, QColor(180, 32, 32)}, {-1, QColor()}};
    // The status -1 stands for a row without an icon, and its invalid colour sends the loop into
    // the visibility check instead of the pixel check.
    for (const auto& c : cases) {
        param.setItemStatus(0, c.status);
        settle();
        SCOPED_TRACE(c.status);
        if (!c.color.isValid()) {
            EXPECT_FALSE(row.statusIcon()->isVisible());
            continue;
        }
        ASSERT_TRUE(row.statusIcon()->isVisible());
        // The colour is sampled at the centre of the icon, away from its edges.
        const QImage image = row.statusIcon()->pixmap(Qt::ReturnByValue).toImage();
        EXPECT_EQ(c.color.rgb(), image.pixelColor(image.width() / 2, image.height() / 2).rgb());
    }

    EXPECT_FALSE(row.comboBox()->isItemEnabled(1)) << "the separator";
    EXPECT_FALSE(row.comboBox()->isItemEnabled(3));
    // Down moves from 0 over the separator at 1 to item 2, and the next press from 2 over the
    // disabled 3 to 4.
    QTest::keyClick(row.comboBox(), Qt::Key_Down);
    EXPECT_EQ(2, param.currentIndex());
    QTest::keyClick(row.comboBox(), Qt::Key_Down);
    EXPECT_EQ(4, param.currentIndex()) << "the disabled item is skipped";

    // A new text for an existing item has to appear in the list without the row being built again
    // by the test.
    param.setItemText(2, QStringLiteral("Deux"));
    settle();
    EXPECT_EQ(QStringLiteral("Deux"), row.comboBox()->itemText(2));
}

// A new row fills its list without the clearing and the item-state writes
// of a rebuild: it must show and offer the same as the same row rebuilt.
TEST(KsEnumParamControl, ANewListMatchesTheRebuiltOne)
{
    editorTestApp();
    KsEnumParam param;
    fillEnum(&param);
    param.addItem(QString());             // enabled, without a text
    // The added items take the indexes 4 and 5, so the id 5 given here matches the position of the
    // item.
    param.addItem(QStringLiteral("Five"), 5);
    param.setItemEnabledById(5, false);
    param.setLabel(QStringLiteral("Choice"));
    KsEnumParamControl row(&param);
    row.resize(240, KsControlBase::rowHeight());
    row.show();
    settle();
    // Text and enabled flag are joined because the text alone is ambiguous: the item without a
    // text shows the separator's text, and only " +" tells it from the real separator with " -".
    const auto items = [&row] {
        QStringList shown;
        for (int i = 0; i < row.comboBox()->count(); ++i)
            shown << row.comboBox()->itemText(i) + (row.comboBox()->isItemEnabled(i) ? QLatin1String(" +") : QLatin1String(" -"));
        return shown;
    };
    const QStringList built = items();
    // The list contents do not cover everything the row draws, so its picture is kept as well and
    // compared pixel by pixel with the rebuilt one.
    const QImage builtImage = row.grab().toImage();
    EXPECT_EQ((QStringList{"Zero +", KsComboBox::separatorText() + " -", "Two +", "Three +",
                           KsComboBox::separatorText() + " +", "Five -"}),
              built);

    // The text is changed and then changed back, with events processed after each step, so the row
    // goes through both updates and ends on the parameter it started from.
    param.setItemText(0, QStringLiteral("Nought"));
    settle();
    param.setItemText(0, QStringLiteral("Zero"));
    settle();
    EXPECT_EQ(built, items());
    EXPECT_EQ(builtImage, row.grab().toImage());
}

TEST(KsExposureParamControl, ConvertToAbsoluteCallsTheParameter)
{
    editorTestApp();
    KsExposureParam param;
    fillEnum(&param);
    KsExposureParamControl row(&param);
    QSignalSpy spy(&param, &KsExposureParam::convertToAbsoluteRequested);
    EXPECT_EQ(QStringLiteral("Convert to Absolute"), row.convertAction()->text());
    row.convertAction()->trigger();
    // Checked without running the event loop, so the request has to be emitted within the trigger.
    EXPECT_EQ(1, spy.count());
}

TEST(KsParamControls, TextRowsAreReadOnlyWhenTheParameterIs)
{
    editorTestApp();
    KsTextParam param;
    // Set before the rows are built: they take the flag over in their constructors, and no events
    // are processed before the checks.
    param.setReadOnly(true);
    KsLineEditParamControl line(&param);
    KsTextParamControl text(&param);
    EXPECT_TRUE(line.lineEdit()->isReadOnly());
    EXPECT_TRUE(text.textEdit()->isReadOnly());
}

TEST(KsFloatParamControl, QueuedUpdatesFromAWorkerLeaveTheRowAtTheLastValue)
{
    editorTestApp();
    auto param = makeFloat();
    KsFloatParamControl row(param.get());
    row.show();
    // The worker writes while this thread runs the event loop, so updates are queued and delivered
    // in an interleaved order. The written values go from 0 to 9.9 and stay inside the range.
    std::thread worker([&] {
        for (int i = 0; i < 10000; ++i)
            param->setValue(float(i % 100) * 0.1f, nullptr);
        param->setValue(7.7f, nullptr);
    });
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    // Joined before settling, so that the update for 7.7 is already queued when the last events
    // are processed. The lambda also refers to locals of this test, which must stay alive until
    // the thread ends.
    worker.join();
    settle();
    EXPECT_EQ(QStringLiteral("7.70"), row.valueField()->text());
    // 7.7 in steps of 0.1 is position 77: the slider and the field must agree on the last value,
    // whatever was shown in between.
    EXPECT_EQ(77, row.slider()->value());
}
