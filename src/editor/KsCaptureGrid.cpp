/*
 * Shows one image's capture data as rows for exposure, camera profile, lens and focus distance,
 * the last three with a coloured dot that warns of a missing or uncertain value. setImage()
 * chooses the image, and loadCameraAndLensItems() then fills the rows from its profile and
 * metadata record. A choice in the lens or focus combo is written back to that record and
 * announced with the image's lensInfoChanged(). The profile row follows cameraProfileChanged(),
 * which the chooser started by a press on the profile label sends as well.
 */
#include "editor/KsCaptureGrid.h"

#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsCaptureText.h"
#include "editor/KsProfilerServices.h"
#include "formats/lensdb/KsLensEdits.h"
#include "formats/metadata/KsMetadata.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsIllumProfile.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsControlBase.h"
#include "widgets/KsInputBox.h"
#include "widgets/KsMessageBox.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>

#include <cmath>

namespace {

// The item data of the lens-naming entries of the lens combo.
const int kLensActionRole = Qt::UserRole + 1;
// The action values must not be 0: an item without this role gives 0 from toInt(), which
// lensChanged() takes as no action.
const int kRenameAction = 1;
const int kDesignateAction = 2;
const int kRevertAction = 3;
// The illuminant kind of daylight and flash.
const int kDaylightKind = 2;

// Tests the start of the name only, in any letter case: "unknown 50mm" matches, "Lens unknown"
// does not.
bool startsWithUnknown(const QString& name)
{
    return name.startsWith(QLatin1String("Unknown"), Qt::CaseInsensitive);
}

// An item that is set but holds an empty text counts as missing.
bool isSetText(const KsItem<QString>& item)
{
    return item.isSet() && !item.value.isEmpty();
}

} // namespace

// Distances in metres. The last entry stands for infinity: focusEntryText() names it so, and
// nearestFocusEntry() replaces a distance that is not finite with the same 100, so the two values
// have to change together.
const float KsCaptureGrid::kFocusDistances[KsCaptureGrid::kFocusCount] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f,
                                                                           5.0f, 10.0f, 20.0f, 50.0f, 100.0f};

KsCaptureGrid::KsCaptureGrid(QWidget* parent)
    : QWidget(parent)
    , m_profileCaption(caption(tr("Profile")))
    , m_profileLbl(new QLabel(tr("[No profile]")))
    , m_profileDot(new QLabel)
    , m_lensCaption(caption(tr("Lens")))
    , m_lensCombo(rowCombo(tr("Lens identification for Smart Preset lens corrections")))
    , m_lensDot(new QLabel)
    , m_focusCaption(caption(tr("Focus")))
    , m_focusCombo(rowCombo(tr("Approximate focus distance for Smart Preset lens corrections")))
    , m_focusDot(new QLabel)
    , m_indicator(ksIconPath(QStringLiteral(":/images/quality_indicator.png")))
{
    setObjectName(QStringLiteral("capture_grid"));
    m_lensCaption->setFixedWidth(ksScaled(65));
    m_focusCaption->setFixedWidth(ksScaled(65));
    m_profileLbl->setObjectName(QStringLiteral("profile_lbl"));
    m_profileLbl->setFixedWidth(ksScaled(215));
    m_profileLbl->setToolTip(tr("Camera profile"));
    // A QLabel has no clicked signal, so presses on it are picked up in eventFilter().
    m_profileLbl->installEventFilter(this);
    for (QLabel* dot : {m_profileDot, m_lensDot, m_focusDot})
        dot->setFixedSize(ksScaled(8), ksScaled(8));

    auto* exposureRow = new QHBoxLayout;
    exposureRow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("exposure_lbl"));
        m_exposure << label;
        if (i > 0)
            exposureRow->addStretch();
        exposureRow->addWidget(label);
    }

    // The labels and combos were made without a parent; adding them to this widget's layout makes
    // them its children, which are deleted with it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(ksScaled(10), 0, ksScaled(10), ksScaled(5));
    grid->setSpacing(ksScaled(4));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 3);
    grid->addLayout(exposureRow, 0, 0, 1, 3);
    grid->addWidget(m_profileCaption, 1, 0);
    grid->addWidget(m_profileLbl, 1, 1);
    grid->addWidget(m_profileDot, 1, 2);
    grid->addWidget(m_lensCaption, 2, 0);
    grid->addWidget(m_lensCombo, 2, 1);
    grid->addWidget(m_lensDot, 2, 2);
    grid->addWidget(m_focusCaption, 3, 0);
    grid->addWidget(m_focusCombo, 3, 1);
    grid->addWidget(m_focusDot, 3, 2);

    // Qt sends activated for a user's choice, even of the entry that is already current, but not
    // for setCurrentIndex(), so filling the combos does not run these slots.
    connect(m_lensCombo, QOverload<int>::of(&QComboBox::activated), this, &KsCaptureGrid::lensChanged);
    connect(m_focusCombo, QOverload<int>::of(&QComboBox::activated), this, &KsCaptureGrid::focusChanged);
}

KsCaptureGrid::~KsCaptureGrid() = default;

QLabel* KsCaptureGrid::caption(const QString& text)
{
    return new QLabel(text);
}

KsComboBox* KsCaptureGrid::rowCombo(const QString& toolTip)
{
    auto* combo = new KsComboBox;
    combo->setFixedHeight(KsControlBase::rowHeight());
    combo->setFixedWidth(ksScaled(215));
    combo->setFocusPolicy(Qt::NoFocus);
    combo->setToolTip(toolTip);
    combo->setMaxVisibleItems(25);
    return combo;
}

void KsCaptureGrid::setImage(const KsImageRef& image)
{
    // Without this the previous image's profile changes would still refresh the label. The rows
    // themselves are not reloaded here; that takes a call of loadCameraAndLensItems().
    if (m_image)
        disconnect(m_image.get(), nullptr, this, nullptr);
    m_image = image;
    if (m_image)
        connect(m_image.get(), &KsImageCore::cameraProfileChanged, this, &KsCaptureGrid::profileChanged);
}

void KsCaptureGrid::setDot(QLabel* indicator, Dot& state, Dot dot)
{
    state = dot;
    if (dot == NoDot) {
        // The label keeps the fixed size given in the constructor, so the row does not shift when
        // its dot goes away.
        indicator->setPixmap(QPixmap());
        return;
    }
    const QColor colour = dot == YellowDot ? QColor(170, 170, 0) : QColor(180, 32, 32);
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::WindowText);
    indicator->setPixmap(m_indicator.icon(colour, disabled).pixmap(ksScaled(8)));
}

// Finds the entry nearest by ratio, by comparing logarithms. For 3.2 m the plain difference
// favours 2 m (1.2 against 1.8), but the log gaps are about 0.47 to 2 m and 0.45 to 5 m, so the
// result is entry 5, which is 5 m. On a tie the shorter distance stays.
int KsCaptureGrid::nearestFocusEntry(float distance)
{
    // Infinity and NaN become 100 and so select the last entry. Zero or a negative distance gives
    // infinite or NaN gaps below; no comparison then succeeds and entry 0 is returned.
    const double d = std::isfinite(distance) ? double(distance) : 100.0;
    int nearest = 0;
    double best = std::fabs(std::log(double(kFocusDistances[0])) - std::log(d));
    for (int i = 1; i < kFocusCount; ++i) {
        const double gap = std::fabs(std::log(double(kFocusDistances[i])) - std::log(d));
        if (gap < best) {
            best = gap;
            nearest = i;
        }
    }
    return nearest;
}

QString KsCaptureGrid::focusEntryText(int entry)
{
    if (entry == kFocusCount - 1)
        return tr("Infinity");
    const double metres = kFocusDistances[entry];
    // Entry 1 gives "20cm": the float 0.2 is slightly off when widened to double, and rounding
    // makes the centimetres whole. Entry 5 gives "5m".
    if (metres < 1.0)
        return QStringLiteral("%1cm").arg(QString::number(std::round(metres * 100.0), 'g'));
    return QStringLiteral("%1m").arg(QString::number(metres, 'g'));
}

void KsCaptureGrid::clearRows()
{
    for (QLabel* label : m_exposure) {
        label->setEnabled(false);
        label->clear();
    }
    m_profileCaption->setEnabled(false);
    m_profileLbl->setEnabled(false);
    m_profileLbl->clear();
    setDot(m_profileDot, m_profileDotState, NoDot);
    m_lensCaption->setEnabled(false);
    m_lensCombo->clear();
    m_lensCombo->setEnabled(false);
    // With a count of 0, lensChanged() and unknownLens() take no combo item for a lens name.
    m_lensCount = 0;
    setDot(m_lensDot, m_lensDotState, NoDot);
    m_focusCaption->setEnabled(false);
    m_focusCombo->setEnabled(false);
    // The focus entries are kept, so the disabled combo rests on the last one, Infinity. Before
    // the first load the list is empty and there is nothing to select.
    if (m_focusCombo->count() > 0)
        m_focusCombo->setCurrentIndex(m_focusCombo->count() - 1);
    setDot(m_focusDot, m_focusDotState, NoDot);
}

void KsCaptureGrid::loadCameraAndLensItems()
{
    if (!m_image) {
        clearRows();
        return;
    }
    {
        KsReadLocker lock(m_image->lock());
        updateProfileLabel(lock);
        m_profileCaption->setEnabled(true);
        // The chooser belongs to the profiler: without one the label stays
        // disabled.
        m_profileLbl->setEnabled(m_image->isRaw() && KsProfilerServices::installed());
    }
    // Has to run before loadFocus(), which picks its dot's colour by whether the lens combo is
    // enabled.
    loadLenses();
    const KsMetadata& metadata = m_image->metadataRecord();
    const QString texts[5] = {ksApertureText(metadata), ksShutterText(metadata), ksExposureCompText(metadata),
                              ksIsoText(metadata), ksFocalLengthText(metadata)};
    for (int i = 0; i < 5; ++i) {
        m_exposure[i]->setEnabled(true);
        m_exposure[i]->setText(texts[i]);
    }
    loadFocus();
}

void KsCaptureGrid::loadFocus()
{
    const KsMetadata& metadata = m_image->metadataRecord();
    // A distance from the camera outranks the user's: its entry is marked as coming from EXIF and
    // the others are disabled. Without one every entry can be chosen, and the nearest is marked as
    // a guess until the user's estimate is set. A camera distance of 3.2 m, for example, shows as
    // "5m (from EXIF)" with nothing else selectable.
    const bool fromCamera = metadata.aux.ApproximateFocusDistance.isSet();
    const bool estimated = metadata.aux.UserFocusDistanceEstimate.isSet();
    const int nearest = nearestFocusEntry(metadata.focusDistance());
    m_focusCombo->blockSignals(true);
    m_focusCombo->clear();
    for (int i = 0; i < kFocusCount; ++i) {
        QString text = focusEntryText(i);
        if (i == nearest && fromCamera)
            text += tr(" (from EXIF)");
        else if (i == nearest && !estimated)
            text += tr(" (guess)");
        m_focusCombo->addItem(text);
        if (fromCamera && i != nearest)
            m_focusCombo->setItemEnabled(i, false);
    }
    m_focusCombo->setMaxVisibleItems(25);
    m_focusCombo->setCurrentIndex(nearest);
    m_focusCombo->blockSignals(false);
    Dot dot = NoDot;
    if (!fromCamera && !estimated)
        dot = m_lensCombo->isEnabled() ? YellowDot : RedDot;
    setDot(m_focusDot, m_focusDotState, dot);
    m_focusCaption->setEnabled(true);
    m_focusCombo->setEnabled(true);
}

// Runs under a lock the caller already holds and takes none itself. The cases go from special to
// general: a profile with a single built-in daylight illuminant also passes the later test for
// having illuminants, so it must be tested first.
void KsCaptureGrid::updateProfileLabel(KsReadLocker& lock)
{
    if (!m_image)
        return;
    const KsCameraProfile& profile = m_image->cameraProfile(lock);
    const KsCameraProfile::Info info = profile.info();
    setDot(m_profileDot, m_profileDotState, NoDot);
    // A profile with neither make nor model counts as none. That earns a red dot for a raw image
    // only; other images show the text without a warning.
    if (info.make.isEmpty() && info.model.isEmpty()) {
        m_profileLbl->setText(tr("[No profile]"));
        if (m_image->isRaw())
            setDot(m_profileDot, m_profileDotState, RedDot);
        return;
    }
    if (profile.sensorProfileCount() == 0 && profile.illumProfileCount() == 1) {
        const KsIllumProfile::Info& illum = profile.illumProfileAt(0)->info();
        if (illum.type() == kDaylightKind && illum.isBuiltIn()) {
            m_profileLbl->setText(tr("Builtin %1").arg(info.model));
            return;
        }
    }
    if (profile.illumProfileCount() > 0) {
        if (profile.sensorProfile().info().restored)
            m_profileLbl->setText(tr("%1 [Restored]").arg(info.model));
        else
            m_profileLbl->setText(info.model);
        return;
    }
    // A camera is named here but no illuminant profile came with it, so the label gives make and
    // model, with a yellow dot.
    m_profileLbl->setText(QStringLiteral("%1 %2").arg(info.make, info.model));
    setDot(m_profileDot, m_profileDotState, YellowDot);
}

void KsCaptureGrid::profileChanged()
{
    if (!m_image)
        return;
    KsReadLocker lock(m_image->lock());
    updateProfileLabel(lock);
}

void KsCaptureGrid::chooseCameraProfile()
{
    KsProfilerServices* profiler = KsProfilerServices::installed();
    if (!m_image || !profiler)
        return;
    // The local reference ties the whole call to one image: the chosen profile goes to the image
    // it was chosen for, even if setImage() is called while the chooser runs.
    const KsImageRef image = m_image;
    KsCameraProfile::Info current;
    emit suspendRendering();
    {
        KsWriteLocker lock(image->lock());
        image->setCameraProfileActive(true, lock);
        current = image->cameraProfile(lock).info();
    }
    // Both the write lock and the suspension are given up before the chooser is called, so neither
    // is held while it waits for an answer.
    emit resumeRendering();
    KsCameraProfile chosen;
    if (!profiler->selectCameraProfile(this, image, current, chosen))
        return;
    emit suspendRendering();
    {
        KsWriteLocker lock(image->lock());
        image->setCameraProfile(chosen, lock, false);
    }
    // Sent after the write lock's scope has closed, because profileChanged() takes a read lock on
    // the same image.
    emit image->cameraProfileChanged();
    emit resumeRendering();
}

bool KsCaptureGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A press of any button on the enabled label runs the chooser; the
    // event goes on to the label.
    if (watched == m_profileLbl && event->type() == QEvent::MouseButtonPress && m_profileLbl->isEnabled())
        chooseCameraProfile();
    return QWidget::eventFilter(watched, event);
}

void KsCaptureGrid::loadLenses()
{
    m_lensCombo->blockSignals(true);
    m_lensCombo->clear();
    QStringList candidates;
    bool makeAndModel = false;
    bool resolved = false;
    if (m_image) {
        const KsMetadata& metadata = m_image->metadataRecord();
        candidates = metadata.aux.LensCandidates.valueOr(QStringList());
        makeAndModel = isSetText(metadata.tiff.Make) && isSetText(metadata.tiff.Model);
        resolved = metadata.aux.LensUserResolved.valueOr(false);
    }
    // These two flags decide which actions can be picked. Naming needs an unknown lens and a
    // camera with make and model; removing aliases needs both an unknown and a known name in the
    // list.
    bool someUnknown = false;
    bool someKnown = false;
    for (const QString& name : candidates) {
        m_lensCombo->addItem(name);
        (startsWithUnknown(name) ? someUnknown : someKnown) = true;
    }
    m_lensCombo->addItem(QString());
    // The names fill indexes 0 to m_lensCount - 1, followed by a blank entry and the two actions.
    // With two candidates, 0 and 1 are lenses, 2 is blank, 3 names a lens and 4 removes aliases.
    // Code that reads a lens name by index has to stay below this count.
    m_lensCount = candidates.size();
    m_lensCombo->addItem(QStringLiteral("Name unknown lens..."), QVariant());
    m_lensCombo->setItemData(m_lensCombo->count() - 1, kRenameAction, kLensActionRole);
    m_lensCombo->setItemEnabled(m_lensCombo->count() - 1, someUnknown && makeAndModel);
    m_lensCombo->addItem(QStringLiteral("Remove aliases for unknown lens..."), QVariant());
    m_lensCombo->setItemData(m_lensCombo->count() - 1, kRevertAction, kLensActionRole);
    m_lensCombo->setItemEnabled(m_lensCombo->count() - 1, someUnknown && someKnown);
    m_lensCaption->setEnabled(true);
    m_lensCombo->setEnabled(true);

    // Yellow stands for a lens still in doubt: a single unknown name, or several names with
    // LensUserResolved not set. No candidates at all gives red; a single known name, or a choice
    // already resolved, gives no dot.
    Dot dot = YellowDot;
    if (candidates.isEmpty())
        dot = RedDot;
    else if (candidates.size() == 1)
        dot = startsWithUnknown(candidates.first()) ? YellowDot : NoDot;
    else if (resolved)
        dot = NoDot;
    setDot(m_lensDot, m_lensDotState, dot);
    m_lensCombo->blockSignals(false);
    // Index 0 is the first candidate, or the blank entry when there are no candidates.
    m_lensCombo->setCurrentIndex(0);
    m_lensCombo->setMaxVisibleItems(25);
}

void KsCaptureGrid::lensChanged()
{
    // Read before anything else, since loadLenses() below empties and refills the combo and the
    // index would no longer tell what was chosen.
    const int index = m_lensCombo->currentIndex();
    switch (m_lensCombo->itemData(index, kLensActionRole).toInt()) {
    case kRenameAction:
        renameUnknownLens();
        break;
    case kDesignateAction:
        designateBuiltinLens();
        break;
    case kRevertAction:
        revertUnknownLens();
        break;
    default:
        break;
    }
    if (!m_image)
        return;
    KsMetadata& metadata = m_image->metadataRecord();
    // Only a lens name is stored, and only when there was a choice: the blank and action entries
    // lie at or above m_lensCount, and a single candidate leaves nothing to decide.
    if (index >= 0 && index < m_lensCount && m_lensCount > 1)
        setUserLens(metadata.tiff, metadata.aux, m_lensCombo->itemText(index));
    // Runs after a cancelled action too, which moves the combo from the action entry back to the
    // first one.
    loadLenses();
    emit m_image->lensInfoChanged();
}

// Returns the last unknown name in the list, or an empty string when there is none, which the
// callers take as nothing to do.
QString KsCaptureGrid::unknownLens() const
{
    QString found;
    for (int i = 0; i < m_lensCount && i < m_lensCombo->count(); ++i) {
        if (startsWithUnknown(m_lensCombo->itemText(i)))
            found = m_lensCombo->itemText(i);
    }
    return found;
}

void KsCaptureGrid::renameUnknownLens()
{
    const QString lens = unknownLens();
    if (lens.isEmpty() || !m_image)
        return;
    // The text contains markup, so the lens name is escaped; otherwise a "<" in it could be read
    // as a tag.
    const QString label = tr("Enter a name for the lens '%1'.").arg(lens.toHtmlEscaped())
                          + tr("<p>Note: You will need to copy any existing lens profiles for the lens by using the "
                               "'Copy from other' command, next to the 'Train' button in correction filters.</p>");
    const QString answer = KsInputBox::getText(m_lensCombo, label, QString(), tr("OK"), tr("Cancel")).trimmed();
    // An answer of spaces alone is empty after trimming and adds no alias.
    if (answer.isEmpty())
        return;
    KsMetadata& metadata = m_image->metadataRecord();
    addLensAlias(metadata.tiff, metadata.aux, lens, answer);
}

void KsCaptureGrid::designateBuiltinLens()
{
    const QString lens = unknownLens();
    if (lens.isEmpty() || !m_image)
        return;
    KsMetadata& metadata = m_image->metadataRecord();
    const QString model = metadata.tiff.Model.valueOr(QString());
    if (!KsMessageBox::confirm(m_lensCombo,
                               tr("Register lens '%1' as a built-in lens for camera '%2'?")
                                   .arg(lens.toHtmlEscaped(), model.toHtmlEscaped()),
                               tr("Yes"), tr("No")))
        return;
    QString alias = lens;
    alias.replace(QRegularExpression(QStringLiteral("Unknown"), QRegularExpression::CaseInsensitiveOption),
                  QStringLiteral("Built-in lens"));
    addLensAlias(metadata.tiff, metadata.aux, lens, alias);
}

// Changes the metadata only; lensChanged() reloads the list and sends lensInfoChanged() once this
// returns.
void KsCaptureGrid::revertUnknownLens()
{
    const QString lens = unknownLens();
    if (lens.isEmpty() || !m_image)
        return;
    if (!KsMessageBox::confirm(m_lensCombo, tr("Remove aliases for lens '%1'?").arg(lens.toHtmlEscaped()), tr("Yes"),
                               tr("No")))
        return;
    KsMetadata& metadata = m_image->metadataRecord();
    removeLensAliases(metadata.tiff, metadata.aux, lens);
}

void KsCaptureGrid::focusChanged()
{
    if (!m_image)
        return;
    KsMetadata& metadata = m_image->metadataRecord();
    // Disabling the other entries does not stop the user from activating the current one again, so
    // a camera distance is also protected here from getting a user estimate beside it.
    if (metadata.aux.ApproximateFocusDistance.isSet())
        return;
    const int entry = m_focusCombo->currentIndex();
    if (entry < 0 || entry >= kFocusCount)
        return;
    {
        // Metadata loading and shadow-file writing share this lock.
        KsWriteLocker lock(ksMetadataLock());
        metadata.aux.UserFocusDistanceEstimate.set(kFocusDistances[entry], 1);
    }
    setDot(m_focusDot, m_focusDotState, NoDot);
    // Sent with the metadata lock released, so a directly connected slot can take that lock
    // itself.
    emit m_image->lensInfoChanged();
}
