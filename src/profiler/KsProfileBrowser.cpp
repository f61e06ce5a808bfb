/*
 * Runs one dialog in two modes: managing the installed camera profiles, or choosing one for an
 * image. Selecting a camera row leads to profileChanged(), which loads that file into m_profile
 * and fills the sensor and illuminant lists from it. A camera row is an index into m_infos, while
 * sensor and illuminant rows carry raw pointers to objects of m_profile, so those rows must go
 * before the objects do. Deletions change m_profile in memory first and then save it, or remove a
 * session light's own file.
 */
#include "profiler/KsProfileBrowser.h"

#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsOverrideCursor.h"
#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsImage.h"
#include "io/KsFileUtils.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsSensorProfile.h"
#include "profiler/KsIllumInspector.h"
#include "profiler/KsSensorInspector.h"
#include "widgets/KsFolderChooser.h"
#include "widgets/KsListWidget.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsOpenFileDialog.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsVPane.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

#include <memory>

namespace {

const char* const kSessionFolderKey = "editor/profile_browser/session_folder";
const char* const kExportDirKey = "editor/profile_browser/export_dir";

QVBoxLayout* labelledList(const QString& label, const QString& toolTip, KsListWidget* list)
{
    auto* caption = new QLabel(label);
    caption->setObjectName(QStringLiteral("param_lbl"));
    caption->setIndent(1);
    caption->setToolTip(toolTip);
    auto* column = new QVBoxLayout;
    column->addWidget(caption);
    column->addWidget(list);
    return column;
}

KsPushButton* button(const QString& text, const QString& toolTip)
{
    auto* b = new KsPushButton(text);
    b->setToolTip(toolTip);
    return b;
}

QHBoxLayout* centred(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

template <typename T>
T* itemObject(const QListWidgetItem* item)
{
    if (!item)
        return nullptr;
    // Nothing checks this cast, so T must be the type the row was filled with. A row with empty
    // data, such as a group heading, converts to 0 and gives a null pointer.
    return reinterpret_cast<T*>(item->data(Qt::UserRole).value<quintptr>());
}

bool samePath(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    // Canonical paths resolve links, but are empty for a file that does not exist, so two missing
    // files would compare as equal. When either file is missing, the absolute paths are compared
    // instead.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

} // namespace

KsProfileBrowser::KsProfileBrowser(QWidget* parent)
    : KsDialog(parent)
    , m_cameraList(new KsListWidget)
    , m_sensorList(new KsListWidget)
    , m_illumList(new KsListWidget)
    , m_install(button(tr("Install profiles.."), tr("Add profiles from a specified location")))
    , m_export(button(tr("Export.."), tr("Copy selected profile to a specified location")))
    , m_send(button(tr("Send.."), tr("Upload profile")))
    , m_remove(button(tr("Remove"), tr("Delete selected profile")))
    , m_inspectSensor(button(tr("Inspect.."), tr("Inspect selected sensor profile")))
    , m_removeSensor(button(tr("Remove"), tr("Remove selected sensor profile")))
    , m_inspectIllum(button(tr("Inspect.."), tr("Inspect selected illuminant profile")))
    , m_sessionButton(button(tr("Session folder.."), tr("Set folder for session color profiles")))
    , m_removeIllum(button(tr("Remove"), tr("Remove selected illuminant profile")))
{
    auto* grid = new QGridLayout;
    const int margin = ksScaled(5);
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setSpacing(ksScaled(4));
    // Stretch factors of 2, 1 and 1 give the camera column half of the spare width.
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->addLayout(labelledList(tr("Camera profiles"), tr("Installed camera profiles"), m_cameraList), 0, 0);
    grid->addLayout(labelledList(tr("Sensor profiles"), tr("Sensor profiles contained in selected camera profile"),
                                 m_sensorList),
                    0, 1);
    grid->addLayout(labelledList(tr("Light source profiles"),
                                 tr("Illuminant profiles contained in selected camera profile"), m_illumList),
                    0, 2);
    auto* cameraButtons = new QHBoxLayout;
    cameraButtons->setSpacing(ksScaled(4));
    for (KsPushButton* b : {m_install, m_export, m_send, m_remove})
        cameraButtons->addWidget(b);
    grid->addLayout(cameraButtons, 1, 0);
    grid->addLayout(centred(m_inspectSensor), 1, 1);
    grid->addLayout(centred(m_removeSensor), 2, 1);
    grid->addLayout(centred(m_inspectIllum), 1, 2);
    grid->addLayout(centred(m_sessionButton), 2, 2);
    grid->addLayout(centred(m_removeIllum), 3, 2);
    m_send->setEnabled(false);

    auto* pane = new KsVPane;
    pane->addSpacing(ksScaled(8));
    pane->addLayout(grid, 1);
    pane->addSpacing(ksScaled(8));
    setContentWidget(pane);
    setHelpPage(QStringLiteral("editor/profiles_overview.htm"), tr("Help"));
    setMinimumSize(ksScaled(640), ksScaled(480));

    // A press on a row emits itemPressed, but setCurrentRow() does not. Code that moves the camera
    // row to another entry therefore has to call profileChanged() itself, as loadProfiles() and
    // setCurrentProfile() do.
    connect(m_cameraList, &QListWidget::itemPressed, this, &KsProfileBrowser::profileChanged);
    connect(m_cameraList, &QListWidget::itemDoubleClicked, this, &KsProfileBrowser::profileDoubleClicked);
    connect(m_sensorList, &QListWidget::itemPressed, this, &KsProfileBrowser::sensorProfileChanged);
    connect(m_sensorList, &QListWidget::itemDoubleClicked, this, &KsProfileBrowser::inspectSensorProfile);
    connect(m_illumList, &QListWidget::itemPressed, this, &KsProfileBrowser::illumProfileChanged);
    connect(m_illumList, &QListWidget::itemDoubleClicked, this, &KsProfileBrowser::inspectIllumProfile);
    connect(m_install, &QPushButton::clicked, this, &KsProfileBrowser::installProfiles);
    connect(m_export, &QPushButton::clicked, this, &KsProfileBrowser::exportProfile);
    connect(m_remove, &QPushButton::clicked, this, &KsProfileBrowser::removeProfile);
    connect(m_inspectSensor, &QPushButton::clicked, this, &KsProfileBrowser::inspectSensorProfile);
    connect(m_removeSensor, &QPushButton::clicked, this, &KsProfileBrowser::deleteSensorProfile);
    connect(m_inspectIllum, &QPushButton::clicked, this, &KsProfileBrowser::inspectIllumProfile);
    connect(m_sessionButton, &QPushButton::clicked, this, &KsProfileBrowser::setSessionFolder);
    connect(m_removeIllum, &QPushButton::clicked, this, &KsProfileBrowser::deleteIllumProfile);
}

KsProfileBrowser::~KsProfileBrowser()
{
    // The rows point into the camera profile; they go first.
    m_sensorList->clear();
    m_illumList->clear();
}

void KsProfileBrowser::setManagementButtonsVisible(bool visible)
{
    // The two Inspect buttons are left out, since they stay visible in both modes.
    for (KsPushButton* b : {m_export, m_send, m_remove, m_install, m_removeSensor, m_sessionButton, m_removeIllum})
        b->setVisible(visible);
}

void KsProfileBrowser::manageProfiles(QWidget* parent)
{
    // The mode is set before the lists are loaded, because profileChanged() and
    // updateControlStates() both branch on it.
    m_mode = Manage;
    m_metadata = nullptr;
    setTitle(tr("Manage camera profiles"));
    setManagementButtonsVisible(true);
    // Read before any row can be pressed, as profileChanged() hands this folder to the load in
    // Manage mode.
    m_sessionFolder = QSettings().value(QLatin1String(kSessionFolderKey), QString()).toString();
    loadProfiles();
    updateControlStates();
    execOk(parent, tr("Done"));
}

// Returns true when target holds a usable choice, either the builtin profile or the loaded file.
// On cancel target is left untouched; after a failed load it is cleared. The Auto button is
// handled by noButtonClicked(), which only moves the selection.
bool KsProfileBrowser::selectProfile(QWidget* parent, KsImage& image, const KsCameraProfile::Info& current,
                                     KsCameraProfile& target)
{
    KsPixel clipLevels;
    float whiteLevel = 0.0f;
    {
        // The lock covers just these two reads. It is released before the modal dialog opens,
        // which may stay up for a long time and would otherwise keep the image locked.
        KsReadLocker lock(image.lock());
        clipLevels = image.rawClipLevels(lock);
        whiteLevel = image.rawWhiteLevel(lock);
    }
    const KsMetadata& metadata = image.metadataRecord();
    m_mode = Select;
    m_metadata = &metadata;
    setTitle(tr("Select camera profile"));
    setManagementButtonsVisible(false);
    loadProfiles();
    // Looks the current profile up in the list just loaded. If it is not there, no row is selected
    // and updateControlStates() disables the Select button.
    setCurrentProfile(&current);
    updateControlStates();
    const int result = execYesAltNoCancel(parent, tr("Select"), tr("Builtin"), tr("Auto"), tr("Cancel"));
    // The record is not owned here, so the pointer is dropped as soon as the dialog ends. The code
    // below uses the local reference instead.
    m_metadata = nullptr;

    if (result == Alt) {
        // No file is read for the builtin choice: the illuminant profile and the info both come
        // from the image's metadata. The illuminant is added before selectIllumProfile() runs, so
        // that there is one to select.
        target.addIllumProfile(metadata);
        KsCameraProfile::Info info;
        info.make = metadata.tiff.displayMake(QString());
        info.model = metadata.tiff.displayModel(QString());
        info.format = metadata.output.formatKey;
        info.description = tr("Built-in camera profile");
        target.setInfo(info);
        target.selectSensorProfile(metadata, clipLevels, whiteLevel);
        target.selectIllumProfile(2, QString());
        return true;
    }
    if (result != Yes)
        return false;
    const KsCameraProfile::Info* info = selectedProfileInfo();
    if (!info)
        return false;
    // A copy, because the path is still needed for the error messages after the load.
    const QString path = info->path;
    try {
        KsOverrideCursor wait;
        // The file is read again into target instead of being taken from m_profile, so the
        // caller's profile shares no objects with the dialog's lists.
        target.load(path, metadata.output.path, 1);
        target.selectSensorProfile(metadata, clipLevels, whiteLevel);
        target.selectIllumProfile(2, QString());
        return true;
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, tr("Unable to load profile '%1': %2").arg(path, e.message()), tr("Error"));
    } catch (...) {
        KsMessageBox::showError(this, tr("Unable to load profile '%1': Unspecified error.").arg(path), tr("Error"));
    }
    // Reached only after a failed load. Target may be partly filled by then, and the caller must
    // not get half a profile along with false.
    target.clear();
    return false;
}

void KsProfileBrowser::showEvent(QShowEvent* event)
{
    KsDialog::showEvent(event);
    updateControlStates();
    m_cameraList->setCurrentRow(m_cameraList->currentRow());
}

// --- Lists ---------------------------------------------------------------------------------------

void KsProfileBrowser::loadProfiles()
{
    // The rows are added in the order of m_infos, because selectedProfileInfo() uses the row
    // number as an index into it. Sorting or filtering the camera list alone would make a row
    // stand for the wrong file, and removeProfile() would then delete that one.
    m_cameraList->clear();
    m_infos.clear();
    for (const KsCameraProfile::FolderEntry& folder : KsCameraProfile::profileFolders())
        m_infos += KsCameraProfile::listProfiles(folder, QString());
    for (const KsCameraProfile::Info& info : m_infos)
        m_cameraList->addItem(QStringLiteral("%1 %2 (%3)").arg(info.make, info.model, info.format.toUpper()));
    m_cameraList->setCurrentRow(-1);
    // No camera row is selected now, so the profile loaded for the last one
    // goes with its lists: a removal or an installation may have replaced
    // its file, and a later delete would save the stale copy over it.
    profileChanged();
}

void KsProfileBrowser::profileChanged()
{
    // Both lists are emptied before the profile is cleared, since their rows hold the addresses of
    // its objects.
    m_sensorList->clear();
    m_illumList->clear();
    m_profile.clear();
    // Without a selected row the profile stays empty, and the calls at the end leave both lists
    // empty and their buttons disabled.
    if (const KsCameraProfile::Info* info = selectedProfileInfo()) {
        const QString path = info->installPath();
        // The session folder depends on the mode: the one set by the user in Manage, the image's
        // output path in Select. It stays empty in Select mode without metadata.
        QString session;
        if (m_mode == Manage)
            session = m_sessionFolder;
        else if (m_metadata)
            session = m_metadata->output.path;
        try {
            // The cursor object lives inside the try block, so it is already destroyed when a
            // handler opens its message box.
            KsOverrideCursor wait;
            m_profile.load(path, session, 2);
        } catch (const KsEx& e) {
            // Nothing read part-way may stay: a later delete would save it
            // over the installed file.
            m_profile.clear();
            KsMessageBox::showError(this, tr("Unable to load profile at '%1': %2").arg(path, e.message()),
                                    tr("Error"));
        } catch (...) {
            m_profile.clear();
            KsMessageBox::showError(this, tr("Unable to load profile at '%1'. Unspecified reason.").arg(path),
                                    tr("Error"));
        }
    }
    loadSensorProfiles();
    loadIllumProfiles();
    updateControlStates();
}

void KsProfileBrowser::loadSensorProfiles()
{
    m_sensorList->clear();
    for (KsSensorProfile* sensor : m_profile.sensorProfiles())
        m_sensorList->addItem(QStringLiteral("ISO %1, %2MP").arg(sensor->iso()).arg(sensor->megapixels()),
                              QVariant::fromValue(reinterpret_cast<quintptr>(sensor)));
    // Sorting moves whole items, so each row keeps its pointer, but the row number is then no
    // index into sensorProfiles(). Look a sensor up through selectedSensorProfile() instead.
    m_sensorList->sortItems(Qt::AscendingOrder);
}

// Adds the illuminant profiles accepted by take, in the order the camera profile gives them. The
// heading goes in with the first match, so a group without members shows no heading.
void KsProfileBrowser::addIllumPass(const QString& heading, const std::function<bool(const KsIllumProfile&)>& take,
                                    bool builtinMarks)
{
    bool first = true;
    for (KsIllumProfile* illum : m_profile.illumProfiles()) {
        if (!take(*illum))
            continue;
        if (first) {
            QListWidgetItem* item = m_illumList->addItem(heading, QVariant());
            // A disabled row cannot be picked with the mouse. Its empty data also makes
            // selectedIllumProfile() return null, should it become current in another way.
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            first = false;
        }
        QString text = illum->info().name();
        if (builtinMarks && illum->info().isBuiltIn())
            text += QStringLiteral(" [Builtin]");
        m_illumList->addItem(text, QVariant::fromValue(reinterpret_cast<quintptr>(illum)));
    }
}

void KsProfileBrowser::loadIllumProfiles()
{
    m_illumList->clear();
    // The three tests exclude one another and leave no gap: any type but 100 is a standard light,
    // and type 100 is a custom or a session light depending on isExcluded(). Each profile is thus
    // listed exactly once, and a change to one test has to be matched in the others.
    addIllumPass(QStringLiteral("--- Standard lights ---"),
                 [](const KsIllumProfile& p) { return p.info().type() != 100; }, true);
    addIllumPass(QStringLiteral("--- Custom lights ---"),
                 [](const KsIllumProfile& p) { return p.info().type() == 100 && !p.info().isExcluded(); }, false);
    addIllumPass(QStringLiteral("--- Session lights ---"),
                 [](const KsIllumProfile& p) { return p.info().type() == 100 && p.info().isExcluded(); }, false);
}

void KsProfileBrowser::sensorProfileChanged()
{
    // A sensor and an illuminant are not selected together, so only one column has its Inspect and
    // Remove buttons enabled. The call emits no itemPressed, so this handler and
    // illumProfileChanged() do not set each other off.
    m_illumList->setCurrentRow(-1);
    updateControlStates();
}

void KsProfileBrowser::illumProfileChanged()
{
    m_sensorList->setCurrentRow(-1);
    updateControlStates();
}

void KsProfileBrowser::updateControlStates()
{
    const bool c = m_cameraList->currentRow() >= 0;
    const bool s = m_sensorList->currentRow() >= 0;
    const bool l = m_illumList->currentRow() >= 0;
    // The management buttons are hidden in Select mode, so only the Yes button needs care there.
    // Call this after each change of a row, because setCurrentRow() does not lead here by itself.
    if (m_mode == Manage) {
        m_remove->setEnabled(c);
        m_removeSensor->setEnabled(s);
        m_removeIllum->setEnabled(l);
        m_sessionButton->setEnabled(c);
    } else {
        yesButton()->setEnabled(c);
    }
    m_inspectSensor->setEnabled(s);
    m_inspectIllum->setEnabled(l);
}

// The pointer leads into m_infos and is dead once loadProfiles() clears that list. Callers fetch
// it anew after a reload and copy the path when they need it longer.
const KsCameraProfile::Info* KsProfileBrowser::selectedProfileInfo() const
{
    const int row = m_cameraList->currentRow();
    if (row < 0 || row >= m_infos.size())
        return nullptr;
    return &m_infos.at(row);
}

KsSensorProfile* KsProfileBrowser::selectedSensorProfile() const
{
    if (m_sensorList->currentRow() < 0)
        return nullptr;
    return itemObject<KsSensorProfile>(m_sensorList->currentItem());
}

KsIllumProfile* KsProfileBrowser::selectedIllumProfile() const
{
    if (m_illumList->currentRow() < 0)
        return nullptr;
    return itemObject<KsIllumProfile>(m_illumList->currentItem());
}

void KsProfileBrowser::setCurrentProfile(const KsCameraProfile::Info* info)
{
    // The first entry equal to *info wins. A null info or one without a match leaves -1, which
    // clears the selection, and profileChanged() then empties the other two lists.
    int row = -1;
    if (info) {
        for (int i = 0; i < m_infos.size() && row < 0; ++i)
            if (m_infos.at(i) == *info)
                row = i;
    }
    m_cameraList->setCurrentRow(row);
    profileChanged();
}

void KsProfileBrowser::profileDoubleClicked()
{
    // In Select mode a double click counts as pressing Select; in Manage mode it does nothing more
    // than the press before it.
    if (m_mode == Select)
        yesButtonClicked();
}

void KsProfileBrowser::noButtonClicked()
{
    // This is the Auto button of selectProfile(). m_metadata is set only while that dialog runs,
    // and the search below needs it.
    if (m_mode != Select || !m_metadata)
        return;
    KsCameraProfile::Info info;
    if (KsCameraProfile::findProfile(*m_metadata, info)) {
        setCurrentProfile(&info);
    } else {
        // Without a match the old selection is dropped as well, so the user cannot confirm it in
        // the belief that Auto had found it.
        m_cameraList->setCurrentRow(-1);
        profileChanged();
        KsMessageBox::showInformation(this, tr("No matching profile"), tr("Information"));
    }
    restoreDefaultButton();
}

// --- Camera profiles -------------------------------------------------------------------------------

void KsProfileBrowser::removeProfile()
{
    const KsCameraProfile::Info* info = selectedProfileInfo();
    if (!info)
        return;
    if (!KsMessageBox::confirm(
            this, tr("Are you sure you want to delete the selected profile?  This operation cannot be undone."),
            tr("Yes"), tr("No")))
        return;
    // Copied up front, so that the messages below do not depend on the entry after remove() has
    // run.
    const QString path = info->path;
    try {
        info->remove();
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, tr("Error removing '%1': %2").arg(path, e.message()), tr("Error"));
    } catch (...) {
        KsMessageBox::showError(this, tr("Unspecified error removing '%1'").arg(path), tr("Error"));
    }
    // Also done after a failure, so the list is read afresh from the folders whatever remove()
    // managed to do. The selection is lost in either case.
    loadProfiles();
}

// The profile is read whole before anything is written, and the target is
// replaced in one rename, so an installed profile is never lost; a target
// that is the installed file itself needs no copy.
void KsProfileBrowser::exportProfile()
{
    QSettings settings;
    const QString start = settings.value(QLatin1String(kExportDirKey), QString()).toString();
    const QString folder = ksChooseFolder(this, tr("Choose a destination directory"), start, true);
    if (folder.isEmpty())
        return;
    settings.setValue(QLatin1String(kExportDirKey), folder);
    const KsCameraProfile::Info* info = selectedProfileInfo();
    if (!info)
        return;
    const QString source = info->path;
    const QString fileName = QFileInfo(source).fileName();
    // The file keeps its name: exporting /a/cam.prof to the folder /b writes /b/cam.prof.
    const QString target = folder + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(target) &&
        !KsMessageBox::confirm(this, tr("<p>The file '%1' already exists.  Overwrite?</p>").arg(fileName), tr("Yes"),
                               tr("No")))
        return;
    // A separate object is used, so m_profile and the pointers held by the list rows are not
    // disturbed by the export.
    KsCameraProfile copy;
    try {
        KsOverrideCursor wait;
        copy.load(source, QString(), 2);
    } catch (const KsEx& e) {
        KsMessageBox::showError(nullptr, tr("Unable to load existing profile: %1.").arg(e.message()), tr("Error"));
        return;
    } catch (...) {
        KsMessageBox::showError(nullptr, tr("Unable to load existing profile."), tr("Error"));
        return;
    }
    // Checked after the load, so a source that cannot be read is reported even when the chosen
    // folder is the one it is already in.
    if (samePath(source, target))
        return;
    try {
        KsOverrideCursor wait;
        copy.save(target, false, false);
    } catch (const KsEx& e) {
        KsMessageBox::showError(nullptr, tr("Unable to save profile: %1.").arg(e.message()), tr("Error"));
    } catch (...) {
        KsMessageBox::showError(nullptr, tr("Unable to save profile."), tr("Error"));
    }
}

void KsProfileBrowser::installProfiles()
{
    installProfilesFromDisk();
    // Rebuilt even after a cancelled or aborted installation, because files ahead of the failing
    // one may already be installed.
    loadProfiles();
}

void KsProfileBrowser::installProfilesFromDisk()
{
    KsOpenFileDialog chooser(QStringLiteral("install_profiles_dlg"));
    chooser.setCaption(tr("Install camera profiles"));
    chooser.setFilter(tr("Camera profiles (*.prof)"));
    if (!chooser.execMultiple(this))
        return;
    const QStringList files = chooser.selectedFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files.at(i);
        try {
            KsCameraProfile::installProfile(file, this);
        } catch (const KsEx& e) {
            const QString failed = tr("<p>Installation failed for '%1': %2</p>").arg(file, e.message());
            // The question is asked only while files remain. Of three files, a failure at i = 0 or
            // 1 offers to go on, while one at i = 2 is just reported. Files installed earlier in
            // the loop stay installed whatever the answer.
            if (i + 1 < files.size()) {
                if (!KsMessageBox::confirm(this, failed + tr("<p>Continue?</p>"), tr("Yes"), tr("No")))
                    return;
            } else {
                KsMessageBox::showError(this, failed, tr("Error"));
            }
        } catch (...) {
            // An exception of an unknown kind ends the whole run, with no offer to continue.
            KsMessageBox::showError(
                this, tr("<p>Unspecified error while installing profile '%1'.  Aborting installation.</p>").arg(file),
                tr("Error"));
            return;
        }
    }
}

// --- Sensor and light-source profiles ----------------------------------------------------------------

void KsProfileBrowser::saveCameraProfile()
{
    // Writes m_profile to the path in its own info. Errors are shown here and not passed on, so
    // the delete methods go on to refill their list and update the buttons after a failed save
    // too.
    try {
        KsOverrideCursor wait;
        m_profile.save(m_profile.info().path, false, true);
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, tr("There was an error while trying to save the profile: %1").arg(e.message()),
                                tr("Error"));
    } catch (...) {
        KsMessageBox::showError(this, tr("There was an unspecified error while trying to save the profile"),
                                tr("Error"));
    }
}

void KsProfileBrowser::deleteSensorProfile()
{
    KsSensorProfile* sensor = selectedSensorProfile();
    if (!sensor)
        return;
    if (!KsMessageBox::confirm(this,
                               tr("Are you sure you want to delete the sensor profile for ISO %1, %2 megapixels?")
                                       .arg(sensor->iso())
                                       .arg(sensor->megapixels()) +
                                   tr("  This operation cannot be undone."),
                               tr("Yes"), tr("No")))
        return;
    // The order matters. The rows holding the address go first, then the profile gives up the
    // pointer, and only then is the object deleted. Saving comes last, so that the file is written
    // without the removed entry.
    m_sensorList->clear();
    m_profile.removeSensorProfile(sensor);
    delete sensor;
    saveCameraProfile();
    loadSensorProfiles();
    updateControlStates();
}

void KsProfileBrowser::deleteIllumProfile()
{
    KsIllumProfile* illum = selectedIllumProfile();
    if (!illum)
        return;
    // A copy, not a reference: the name, isExcluded() and fileName() are still read after the
    // object is deleted.
    const KsIllumProfile::Info info = illum->info();
    if (!KsMessageBox::confirm(
            this,
            tr("Are you sure you want to delete the light source profile for '%1'?").arg(info.name()) +
                tr("  This operation cannot be undone."),
            tr("Yes"), tr("No")))
        return;
    // The same order as in deleteSensorProfile(): rows, profile, object.
    m_illumList->clear();
    m_profile.removeIllumProfile(illum);
    delete illum;
    // A session light is kept in a file of its own, so removing that file is enough and the camera
    // profile is not written. Standard and custom lights are part of the camera profile, which has
    // to be saved without them.
    if (info.isExcluded()) {
        const QString path = info.fileName();
        // With an empty name there is no file to remove, and the light only leaves the list.
        if (!path.isEmpty()) {
            try {
                ksRemoveFile(path);
            } catch (const KsEx& e) {
                KsMessageBox::showError(this, e, tr("Error"));
            } catch (...) {
                KsMessageBox::showError(this, tr("Unable to remove %1. Unspecified error").arg(path), tr("Error"));
            }
        }
    } else {
        saveCameraProfile();
    }
    loadIllumProfiles();
    updateControlStates();
}

void KsProfileBrowser::inspectSensorProfile()
{
    KsSensorProfile* sensor = selectedSensorProfile();
    if (!sensor)
        return;
    // A profile can outlive its measurement data. Without a data set there is nothing to plot, so
    // the user is told why and no inspector opens.
    if (sensor->dataSetCount() == 0) {
        KsMessageBox::showError(this,
                                tr("Measurement data for 'ISO %1, %2 megapixels' has been removed and cannot be "
                                   "inspected.")
                                    .arg(sensor->iso())
                                    .arg(sensor->megapixels()),
                                tr("Error"));
        return;
    }
    // The inspector is destroyed when this method returns, instead of staying with its parent
    // until the browser closes. Deleting it also takes it off the parent's child list, so it is
    // not deleted twice. This relies on inspect() returning only after the dialog is done.
    auto inspector = std::make_unique<KsSensorInspector>(this);
    inspector->setWindowModality(Qt::WindowModal);
    inspector->inspect(this, sensor, KsSensorInspector::Response);
}

void KsProfileBrowser::inspectIllumProfile()
{
    KsIllumProfile* illum = selectedIllumProfile();
    if (!illum)
        return;
    if (illum->dataSetCount() == 0) {
        const QString name = illum->info().name();
        // Two reasons lead here and get different texts: a builtin profile, or one whose data has
        // been removed.
        KsMessageBox::showError(
            this,
            illum->info().isBuiltIn()
                ? tr("The '%1' profile is a builtin profile and cannot be inspected. ").arg(name)
                : tr("Measurement data for '%1' has been removed and cannot be inspected.  ").arg(name),
            tr("Error"));
        return;
    }
    auto inspector = std::make_unique<KsIllumInspector>(this);
    inspector->setWindowModality(Qt::WindowModal);
    // The count check above makes data set 0 valid. The inspector also gets the address of
    // m_profile, so the profile must not be reloaded while it is open.
    inspector->inspectDataSet(this, illum, 0, &m_profile);
}

void KsProfileBrowser::setSessionFolder()
{
    const QString folder =
        ksChooseFolder(this, tr("Select folder to search for session color profiles"), m_sessionFolder, false);
    // An empty result leaves both the folder in use and the stored setting as they were.
    if (folder.isEmpty())
        return;
    // Set before profileChanged() runs, because that call reads it to load the selected profile
    // again and list the session lights of the new folder.
    m_sessionFolder = folder;
    QSettings().setValue(QLatin1String(kSessionFolderKey), folder);
    profileChanged();
}
