/*
 * Runs a modal choice of settings groups and turns the ticked boxes into a bit mask. An exec
 * method first sets m_raw, then marks each box on or off from the image or its metadata, and run
 * restores the stored ticks, shows the dialog and stores them again on OK. The marks must be in
 * place before any tick is restored, because couple reads them to decide whether a set moves as
 * one. The table kBoxes ties each box index to its caption, store key, group, grid cell and set.
 */
#include "editor/KsSettingsDlg.h"

#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "image/manager/KsSettingsChooser.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsSettingsGroup.h"
#include "processing/stages/KsNoiseRaster.h"
#include "processing/stages/KsStageTable.h"
#include "raster/KsLayer.h"
#include "widgets/KsAltCheckboxStyle.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsVPane.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// The stages whose boxes move together while the stage is off; the
// leader's state stands for the stage.
enum CoupledSet { NoSet, ToneSet, BWSet, NoiseSet, GeometrySet };

// One row of the box table. The key is appended to the caller's settings group to form the store
// path, and row and column are the cell in the dialog's grid.
struct BoxInfo
{
    const char* caption;
    const char* key;
    KsSettingsGroup group;
    int row;
    int column;
    CoupledSet set;
};

// In key order. A box is marked by the stage that owns its group on the
// image's kind (the base and orientation boxes have none); the
// luminance-noise box also by the luminance switch.
using G = KsSettingsGroup;
// A row's position is its KsSettingsDlg::Box value, so the table and the enum must be changed
// together. The captions are only marked for translation here and translated when the boxes are
// built; a doubled ampersand shows as a single one, since Qt reads one alone as a shortcut mark.
const BoxInfo kBoxes[KsSettingsDlg::kBoxCount] = {
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Base"), "/cb_base", G::Demosaic, 0, 1, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Color correction"), "/cb_color_corr", G::ColorCorrection, 0, 0, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Color recovery"), "/cb_color_recovery", G::ColorRecovery, 1, 0, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Color enhancement"), "/cb_color_enh", G::ColorEnhancement, 2, 0, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Exposure"), "/cb_white_black", G::Exposure, 4, 0, ToneSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Illumination"), "/cb_illum", G::Illumination, 5, 0, ToneSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Tone curve"), "/cb_tone_curve", G::ToneCurve, 6, 0, ToneSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Local contrast"), "/cb_local_contrast", G::LocalContrast, 7, 0, ToneSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Luminance noise"), "/cb_lum_noise", G::LuminanceNoise, 2, 1, NoiseSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Chroma noise"), "/cb_chroma_noise", G::ChromaNoise, 3, 1, NoiseSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Sharpening"), "/cb_sharpening", G::Sharpening, 12, 0, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "B&&W filter"), "/cb_bw_filter", G::BWFilter, 9, 0, BWSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "B&&W toning"), "/cb_bw_toning", G::BWToning, 10, 0, BWSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Chromatic aberration"), "/cb_ca", G::ChromaticAberration, 5, 1, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Vignetting"), "/cb_vignetting", G::Vignetting, 6, 1, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Lens distortion"), "/cb_lens_dist", G::LensDistortion, 7, 1, GeometrySet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Perspective"), "/cb_perspective", G::Perspective, 8, 1, GeometrySet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Rotation"), "/cb_rotation", G::Rotation, 9, 1, GeometrySet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Crop"), "/cb_crop", G::Crop, 11, 1, NoSet},
    {QT_TRANSLATE_NOOP("KsSettingsDlg", "Orientation"), "/cb_orientation", G::Orientation, 12, 1, NoSet},
};

// The rows left empty between the groups of each column.
const int kGapRows[] = {1, 3, 4, 8, 10, 11};

// The stage that owns the box's group on an image of the kind; none for
// the groups of the source stages and of no stage.
const KsStageRow* stageOf(int box, bool raw)
{
    for (int i = 0; i < ksStageRowCount(); ++i) {
        const KsStageRow& row = ksStageRows()[i];
        // The first matching row wins. Source rows are passed over, so a box whose group belongs
        // only to them counts as having no stage.
        if (!row.source && row.appliesTo(raw) && row.groups.has(kBoxes[box].group))
            return &row;
    }
    return nullptr;
}

// The answer is a box index, or -1 for NoSet, which callers must rule out before using it as an
// index.
int leaderOf(CoupledSet set)
{
    switch (set) {
    case ToneSet:
        return KsSettingsDlg::Exposure;
    case BWSet:
        return KsSettingsDlg::BWFilter;
    case NoiseSet:
        // Chroma noise leads because the luminance box can be marked off by its own switch while
        // the stage is on.
        return KsSettingsDlg::ChromaNoise;
    case GeometrySet:
        return KsSettingsDlg::LensDistortion;
    case NoSet:
        break;
    }
    return -1;
}

// The selector's names in their untranslated form, which is what the
// settings store keeps, so a change of language keeps the choice.
const char* const kSubsetKeys[KsSettingsDlg::SubsetCount] = {
    QT_TRANSLATE_NOOP("KsSettingsDlg", "Custom"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "All"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "All active"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "None"),
    "",
    QT_TRANSLATE_NOOP("KsSettingsDlg", "Color"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "Tone"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "Color/Tone"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "Color/Tone/Detail"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "Color/Tone/Detail/Noise"),
    QT_TRANSLATE_NOOP("KsSettingsDlg", "Detail/Noise"),
};

// The translated names, made once.
const QStringList& subsetNames()
{
    // The list follows the order of the Subset enum, so a position in it is also a selector row.
    // It is translated at the first call and kept from then on.
    static const QStringList names = [] {
        QStringList list;
        for (const char* key : kSubsetKeys)
            list << (*key ? KsSettingsDlg::tr(key) : QString());
        return list;
    }();
    return names;
}

// The boxes a named subset checks, in the order they are checked.
std::vector<int> subsetBoxes(int subset)
{
    using D = KsSettingsDlg;
    const std::vector<int> colorTone = {D::ColorCorrection, D::ColorRecovery, D::ColorEnhancement, D::Illumination,
                                        D::Exposure,        D::ToneCurve,     D::BWFilter,         D::BWToning};
    std::vector<int> boxes;
    switch (subset) {
    case D::Color:
        return {D::ColorCorrection, D::ColorRecovery, D::ColorEnhancement, D::BWFilter, D::BWToning};
    case D::Tone:
        // Local contrast is not listed, but when the tone stage is off, checking any of these
        // ticks it too through couple.
        return {D::Illumination, D::Exposure, D::ToneCurve};
    case D::ColorTone:
        return colorTone;
    case D::ColorToneDetail:
        boxes = colorTone;
        boxes.insert(boxes.end(), {D::LocalContrast, D::Sharpening});
        return boxes;
    case D::ColorToneDetailNoise:
        boxes = colorTone;
        boxes.insert(boxes.end(), {D::LuminanceNoise, D::ChromaNoise, D::LocalContrast, D::Sharpening});
        return boxes;
    case D::DetailNoise:
        return {D::LocalContrast, D::Sharpening, D::LuminanceNoise, D::ChromaNoise};
    // None ends up here with an empty list, so applySubset leaves every box cleared.
    default:
        return boxes;
    }
}

// Name of the dynamic property that holds a box's mark; setFilterState writes it and isOn reads
// it.
const char kFilterState[] = "filter_state";

} // namespace

KsSettingsDlg::KsSettingsDlg(QWidget* parent) : KsSmallDialog(parent)
{
    setTitle(tr("Choose settings to save"));
    setSizeGripEnabled(false);
    buildContent();
}

KsSettingsDlg::~KsSettingsDlg() = default;

void KsSettingsDlg::buildContent()
{
    auto* pane = new KsVPane;
    pane->boxLayout()->setContentsMargins(ksScaled(20), ksScaled(20), ksScaled(20), ksScaled(20));
    pane->boxLayout()->setSpacing(ksScaled(20));

    auto* subsetRow = new QHBoxLayout;
    subsetRow->setObjectName(QStringLiteral("subset_hbox"));
    subsetRow->addWidget(new QLabel(tr("Subset"), pane));
    m_subset = new KsComboBox(pane);
    for (const QString& name : subsetNames())
        m_subset->addItem(name);
    m_subset->setMaxVisibleItems(25);
    m_subset->setFocusPolicy(Qt::NoFocus);
    // textActivated is emitted for a choice by the user, not for setCurrentIndex, so moving the
    // selector from code does not apply a subset.
    connect(m_subset, &QComboBox::textActivated, this, &KsSettingsDlg::subsetChanged);
    subsetRow->addWidget(m_subset);
    subsetRow->addStretch();
    pane->addLayout(subsetRow);

    m_group = new QButtonGroup(this);
    // A button group is exclusive by default, which would let only one box be ticked at a time.
    m_group->setExclusive(false);
    // Released comes from user action and not from setChecked, so the ticks that check and couple
    // set do not come back through this slot.
    connect(m_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonReleased), this,
            &KsSettingsDlg::buttonReleased);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("settings_dlg_grid"));
    grid->setHorizontalSpacing(ksScaled(50));
    grid->setVerticalSpacing(0);
    pane->addLayout(grid);
    for (int i = 0; i < kBoxCount; ++i) {
        auto* box = new QCheckBox(tr(kBoxes[i].caption), pane);
        m_boxes[size_t(i)] = box;
        m_group->addButton(box);
        grid->addWidget(box, kBoxes[i].row, kBoxes[i].column);
    }
    // Both columns share the rows, so a gap in one may hold a box in the other: row 1 parts the
    // base box from the noise boxes and also holds colour recovery.
    for (int row : kGapRows)
        grid->setRowMinimumHeight(row, ksScaled(10));
    setContentWidget(pane);
}

int KsSettingsDlg::execForImage(QWidget* parent, const KsImageRef& image, const QString& settingsGroup)
{
    if (!image)
        return 0;
    {
        // The lock ends with this block, before markFromImage takes its own, and none is held
        // while the dialog is open.
        KsReadLocker locker(image->lock());
        m_raw = image->isRaw();
    }
    markFromImage(image);
    return run(parent, settingsGroup);
}

int KsSettingsDlg::execForMetadata(QWidget* parent, const KsMetadata& metadata, const QString& settingsGroup)
{
    // The kind must be known first, since the stage lookup, the base caption and the mask all
    // depend on it.
    m_raw = metadata.isRaw();
    markFromMetadata(metadata);
    return run(parent, settingsGroup);
}

void KsSettingsDlg::markFromImage(const KsImageRef& image)
{
    KsReadLocker locker(image->lock());
    const KsLayer* layer = image->activeLayer();
    for (int i = 0; i < kBoxCount; ++i) {
        const KsStageRow* stage = stageOf(i, m_raw);
        const QString rasterClass = stage ? QLatin1String(stage->className) : QString();
        // A box without a stage counts as on. One with a stage needs an active layer on which that
        // stage instance is enabled.
        bool on = !stage || (layer && layer->isRasterEnabled(rasterClass, stage->instance, locker));
        if (i == LuminanceNoise && on) {
            // The stage may be enabled with its luminance part switched off, so the raster itself
            // is asked. A missing raster or one of another type marks the box off.
            const auto* noise = dynamic_cast<const KsNoiseRaster*>(layer->findRaster(rasterClass));
            on = noise && noise->lumNoiseEnabled();
        }
        setFilterState(box(i), on);
    }
    setBaseCaption();
}

void KsSettingsDlg::markFromMetadata(const KsMetadata& metadata)
{
    const KsXMP& xmp = metadata.xmp();
    // A property that cannot be read counts as off, the same as one stored as false.
    auto stageOn = [&](const char* name) {
        bool value = false;
        return xmp.getBool(kXmpNsSv, name, value) && value;
    };
    for (int i = 0; i < kBoxCount; ++i) {
        const KsStageRow* stage = stageOf(i, m_raw);
        bool on = !stage || stageOn(stage->stageName);
        if (i == LuminanceNoise)
            on = on && stageOn("NRLumEnabled");
        setFilterState(box(i), on);
    }
    setBaseCaption();
}

void KsSettingsDlg::setBaseCaption()
{
    // The caption has to agree with mask(), which answers the demosaic group for a raw source and
    // the input profile group for others.
    box(Base)->setText(m_raw ? tr("Demosaicing") : tr("Input ICC profile"));
}

// The style objects belong to the style manager and live for the run of
// the program, longer than any box.
void KsSettingsDlg::setFilterState(QCheckBox* box, bool on)
{
    // The property is what the coupling logic reads and the style is what the user sees, so both
    // are set here together.
    box->setProperty(kFilterState, on ? QStringLiteral("on") : QStringLiteral("off"));
    KsStyleManager* styles = KsStyleManager::instance();
    if (on)
        box->setStyle(styles->customStyle());
    else
        box->setStyle(styles->altCheckboxStyle());
}

bool KsSettingsDlg::isOn(int index) const
{
    // A box that was never marked has no such property, which reads as an empty string and so as
    // off.
    return box(index)->property(kFilterState).toString() == QLatin1String("on");
}

int KsSettingsDlg::run(QWidget* parent, const QString& group)
{
    // Restoring ticks goes through couple, which needs the marks the exec methods have just set.
    restoreChoices(group);
    // Cancelling leaves the stored choices as they were.
    if (!execOkCancel(parent, tr("OK"), tr("Cancel")))
        return 0;
    storeChoices(group);
    return mask();
}

int KsSettingsDlg::mask() const
{
    KsSettingsGroups groups;
    for (int i = 0; i < kBoxCount; ++i) {
        // A partly checked box adds nothing to the mask.
        if (box(i)->checkState() != Qt::Checked)
            continue;
        // The base box stands for the demosaic or the input profile.
        groups |= i != Base ? kBoxes[i].group : m_raw ? KsSettingsGroup::Demosaic : KsSettingsGroup::InputProfile;
    }
    return int(groups.bits());
}

// Does in code what a click does to the boxes: it sets one and lets its set follow. The selector
// is left alone.
void KsSettingsDlg::check(int index, bool checked)
{
    box(index)->setChecked(checked);
    couple(index, checked);
}

// A stage that is off takes all its boxes along with any one of them.
void KsSettingsDlg::couple(int index, bool checked)
{
    const CoupledSet set = kBoxes[index].set;
    // With the tone stage off, ticking the tone curve also ticks exposure, illumination and local
    // contrast, and unticking it clears all four. With the stage on, each box moves by itself.
    if (set == NoSet || isOn(leaderOf(set)))
        return;
    for (int i = 0; i < kBoxCount; ++i) {
        if (kBoxes[i].set == set)
            box(i)->setChecked(checked);
    }
}

void KsSettingsDlg::applySubset(int subset)
{
    // Custom stands for the ticks as they are, so nothing may be cleared for it.
    if (subset == Custom || subset == SubsetSeparator || subset < 0 || subset >= SubsetCount)
        return;
    // Clearing first makes the result independent of the ticks set before.
    for (QCheckBox* b : m_boxes)
        b->setChecked(false);
    if (subset == All) {
        for (QCheckBox* b : m_boxes)
            b->setChecked(true);
    } else if (subset == AllActive) {
        // Orientation is the last box and is ticked after the loop whatever its mark. With chroma
        // noise on and luminance noise off, only the chroma box is ticked, because its set is not
        // coupled then.
        for (int i = 0; i < Orientation; ++i) {
            if (isOn(i))
                check(i, true);
        }
        check(Orientation, true);
    } else {
        for (int i : subsetBoxes(subset))
            check(i, true);
    }
}

QString KsSettingsDlg::subsetKey(int subset)
{
    // An index outside the enum, such as the -1 of a selector without a current row, gives a null
    // string, which subsetOf reads back as Custom.
    return subset >= 0 && subset < SubsetCount ? QString::fromLatin1(kSubsetKeys[subset]) : QString();
}

// A stored key, or a name shown in the selector (the form stored before
// the keys were language-neutral).
int KsSettingsDlg::subsetOf(const QString& name)
{
    if (name.isEmpty())
        return Custom;
    for (int i = 0; i < SubsetCount; ++i) {
        // Either form is accepted: the stored key "Color/Tone" and its translation both give
        // ColorTone.
        if (i != SubsetSeparator && (name == QLatin1String(kSubsetKeys[i]) || name == subsetNames().at(i)))
            return i;
    }
    return Custom;
}

void KsSettingsDlg::subsetChanged(const QString& name)
{
    applySubset(subsetOf(name));
}

int KsSettingsDlg::indexOf(const QAbstractButton* button) const
{
    for (int i = 0; i < kBoxCount; ++i) {
        if (m_boxes[size_t(i)] == button)
            return i;
    }
    return -1;
}

void KsSettingsDlg::buttonReleased(QAbstractButton* button)
{
    // On a click Qt toggles the box before it emits released, so checkState is already the new
    // state.
    if (auto* b = qobject_cast<QCheckBox*>(button))
        checkboxStateChanged(b, b->checkState());
}

void KsSettingsDlg::checkboxStateChanged(QCheckBox* box, Qt::CheckState state)
{
    const int index = indexOf(box);
    if (index < 0)
        return;
    // A box changed by hand no longer fits a named subset. Setting the row from code leaves the
    // ticks alone.
    m_subset->setCurrentIndex(Custom);
    couple(index, state == Qt::Checked);
}

void KsSettingsDlg::restoreChoices(const QString& group)
{
    QSettings settings;
    for (int i = 0; i < kBoxCount; ++i) {
        // Stored values are Qt check states, 0 for clear and 2 for checked. Ticks are only added
        // here, which relies on the boxes of a new dialog starting out clear.
        if (settings.value(group + QLatin1String(kBoxes[i].key), 0).toInt() != 0)
            check(i, true);
    }
    const int subset = subsetOf(settings.value(group + QLatin1String("/subset_name"), subsetKey(Custom)).toString());
    m_subset->setCurrentIndex(subset);
    // This must follow the loop. A named subset replaces the restored ticks and is worked out anew
    // for the current source, so "All active" follows its marks; Custom keeps the ticks as
    // restored.
    applySubset(subset);
}

void KsSettingsDlg::storeChoices(const QString& group) const
{
    QSettings settings;
    // The key is stored instead of the shown text, so it can be read back under another language.
    settings.setValue(group + QLatin1String("/subset_name"), subsetKey(m_subset->currentIndex()));
    for (int i = 0; i < kBoxCount; ++i)
        settings.setValue(group + QLatin1String(kBoxes[i].key), int(box(i)->checkState()));
}

void KsSettingsDlg::installChooser()
{
    KsSettingsChooser chooser;
    chooser.forImage = [](const QString& title, const KsImageRef& image, const QString& group) {
        // Each question gets its own dialog, which is destroyed when the lambda returns, after the
        // mask has been read. The caller's title replaces the one set in the constructor.
        const auto dialog = std::make_unique<KsSettingsDlg>();
        dialog->setTitle(title);
        return uint32_t(dialog->execForImage(nullptr, image, group));
    };
    chooser.forFile = [](const QString& title, const KsMetadata& metadata, const QString& group) {
        const auto dialog = std::make_unique<KsSettingsDlg>();
        dialog->setTitle(title);
        return uint32_t(dialog->execForMetadata(nullptr, metadata, group));
    };
    ksSetSettingsChooser(std::move(chooser));
}
