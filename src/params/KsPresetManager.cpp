/*
 * Carries one kind's settings between the owner's serializer and the preset database, and turns
 * failures into messages. A name typed by the user passes through askForName and checkName before
 * it reaches store or rename, so a clash with another preset is settled before a file is written.
 * The plain apply calls end in the log, the checked ones hand the error text back, and the save,
 * rename, remove, import and export conversations show a box. The manager is known to the database
 * from its construction until its destruction.
 */
#include "params/KsPresetManager.h"

#include "core/KsErrorText.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetDialogs.h"
#include "params/KsPresetSerializer.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

void showError(QWidget* parent, const QString& message)
{
    if (KsPresetDialogs* d = KsPresetDialogs::installed())
        d->showError(parent, message, KsPresetManager::tr("Error"));
    else
        KsMessageLog::error(message);
}

// Logs what an operation on a preset lost, with the preset's name and
// kind and the error's text; called inside the handler.
void logFailure(const char* operation, const QString& preset, const QString& kind)
{
    // One arg call with four texts fills the markers in a single pass, so a preset that happens to
    // be named '%4' is printed as it is and not taken for a marker.
    KsMessageLog::error(QStringLiteral("%1 preset '%2' of kind '%3' failed: %4")
                            .arg(QLatin1String(operation), preset, kind, ksCurrentErrorText()));
}

int ask(QWidget* parent, const QString& message, const QStringList& buttons)
{
    KsPresetDialogs* d = KsPresetDialogs::installed();
    // -1 is no button's index, so checkName takes it as Cancel and removePreset as a refusal.
    return d ? d->ask(parent, message, buttons) : -1;
}

} // namespace

// Takes ownership of the serializer. The members are set before the body runs, so the database can
// already read the kind when it is handed this pointer.
KsPresetManager::KsPresetManager(const KsPresetType& kind, KsPresetSerializer* serializer)
    : m_kind(kind), m_serializer(serializer)
{
    KsPresetDatabase::instance().registerManager(this);
}

KsPresetManager::~KsPresetManager()
{
    // Must come before the delete, so that the database does not list a manager whose serializer
    // is gone.
    KsPresetDatabase::instance().unregisterManager(this);
    delete m_serializer;
}

bool KsPresetManager::isValidName(const QString& name)
{
    // Letters here means A to Z in both cases: 'Soft_2 b' passes, 'Porträt' does not. The +
    // refuses the empty name.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9 _]+$"));
    return allowed.match(name).hasMatch();
}

void KsPresetManager::serializePreset(uint32_t groupMask, const KsRefPtr<KsPreset>& preset)
{
    if (!m_serializer || !preset)
        return;
    // Nothing here undoes a partial write: when the serializer throws half-way, the packet keeps
    // whatever it had received by then.
    try {
        m_serializer->serialize(preset->xmp(), groupMask);
    } catch (...) {
        // The callers keep going without the snapshot; the log says why.
        logFailure("Storing settings in", preset->name(), m_kind.kind());
    }
}

void KsPresetManager::applyPreset(const KsRefPtr<KsPreset>& preset, uint32_t groupMask)
{
    if (!m_serializer || !preset)
        return;
    try {
        m_serializer->apply(preset->xmp(), groupMask);
    } catch (...) {
        // The owner keeps the settings it had; the log says why.
        logFailure("Applying", preset->name(), m_kind.kind());
    }
}

void KsPresetManager::applyNamedPreset(const QString& name, uint32_t groupMask)
{
    KsRefPtr<KsPreset> preset;
    // An unknown name ends here without a log entry.
    if (!m_serializer || !findPreset(name, preset))
        return;
    try {
        m_serializer->apply(preset->xmp(), groupMask);
    } catch (const KsEx& e) {
        KsMessageLog::error(tr("Error applying global preset '%1': %2").arg(name, e.message()));
    } catch (...) {
        // This sentence does not say what went wrong, so logFailure adds a second entry with the
        // kind and the error's own text.
        KsMessageLog::error(tr("Unspecified error applying global preset '%1'").arg(name));
        logFailure("Applying", name, m_kind.kind());
    }
}

bool KsPresetManager::applyPresetChecked(const KsRefPtr<KsPreset>& preset, uint32_t groupMask, QString& error)
{
    // Cleared first, so that text left from an earlier call is not taken for a failure of this
    // one.
    error.clear();
    // Having nothing to apply counts as success, not as an error to show.
    if (!m_serializer || !preset)
        return true;
    try {
        m_serializer->apply(preset->xmp(), groupMask);
        return true;
    } catch (...) {
        logFailure("Applying", preset->name(), m_kind.kind());
        error = ksCurrentErrorText();
        return false;
    }
}

bool KsPresetManager::applyPresetByNameChecked(const QString& name, uint32_t groupMask, QString& error)
{
    error.clear();
    KsRefPtr<KsPreset> preset;
    if (!m_serializer || !findPreset(name, preset))
        return true;
    try {
        m_serializer->apply(preset->xmp(), groupMask);
        return true;
    } catch (const KsEx& e) {
        error = tr("Error applying global preset '%1': %2").arg(name, e.message());
    } catch (...) {
        error = tr("Unspecified error applying global preset '%1'").arg(name);
        logFailure("Applying", name, m_kind.kind());
    }
    // Both handlers arrive here. A KsEx therefore leaves one log entry, while another exception
    // leaves two, the first from logFailure.
    KsMessageLog::error(error);
    return false;
}

bool KsPresetManager::findPreset(const QString& name, KsRefPtr<KsPreset>& preset) const
{
    return KsPresetDatabase::instance().find(m_kind.kind(), name, preset);
}

// For callers that know a kind's name but have no manager at hand.
bool ksFindPreset(const QString& kindName, const QString& presetName, KsRefPtr<KsPreset>& preset)
{
    return KsPresetDatabase::instance().find(kindName, presetName, preset);
}

QStringList KsPresetManager::builtinPresetNames() const
{
    QStringList names;
    for (const KsRefPtr<KsPreset>& p : KsPresetDatabase::instance().presets(m_kind.kind())) {
        if (p->isBuiltin())
            names << p->name();
    }
    // The order is by character code, so capitals come before small letters. 'Flat', 'Neutral',
    // 'Vivid' ends as 'Neutral', 'Flat', 'Vivid'; without a 'Neutral', removeOne answers false and
    // the sorted list stays as it is.
    names.sort();
    const QString neutral = QStringLiteral("Neutral");
    if (names.removeOne(neutral))
        names.prepend(neutral);
    return names;
}

QStringList KsPresetManager::userPresetNames() const
{
    QStringList names;
    for (const KsRefPtr<KsPreset>& p : KsPresetDatabase::instance().presets(m_kind.kind())) {
        if (!p->isBuiltin())
            names << p->name();
    }
    names.sort();
    return names;
}

bool KsPresetManager::isBuiltinPreset(const QString& name) const
{
    KsRefPtr<KsPreset> preset;
    // False for a user preset and for an unknown name alike; the lookup must come first, as preset
    // is null when it fails.
    return findPreset(name, preset) && preset->isBuiltin();
}

// A name is refused when it is a built-in preset's (the prompt comes
// again), and a user preset's other than keep needs the overwrite answer.
KsPresetManager::NameCheck KsPresetManager::checkName(const QString& name, const QString& keep,
                                                      QWidget* parent) const
{
    KsRefPtr<KsPreset> existing;
    // A free name passes without a question. So does keep, the present name of a preset being
    // renamed, which renamePreset then treats as no change.
    if (!findPreset(name, existing) || name == keep)
        return NameAccepted;
    if (existing->isBuiltin()) {
        showError(parent, tr("The name '%1' conflicts with a builtin preset.  Please choose another name.").arg(name));
        return NameAgain;
    }
    switch (ask(parent, tr("A preset named '%1' exists.  Overwrite?").arg(name), {tr("Yes"), tr("No"), tr("Cancel")})) {
    case 0:
        return NameAccepted;
    case 1:
        return NameAgain;
    // Cancel, a closed box and the lack of installed boxes all end here, so without a clear answer
    // nothing is overwritten.
    default:
        return NameCancelled;
    }
}

// Prompts until a name is accepted; false when the user cancelled. An
// empty name or one the prompt's validator would not let through counts
// as cancelled.
bool KsPresetManager::askForName(const QString& prompt, QString& name, const QString& keep, QWidget* parent) const
{
    KsPresetDialogs* d = KsPresetDialogs::installed();
    if (!d)
        return false;
    // name goes into the prompt again with the last entry after a refusal. When the answer is
    // false it may hold a rejected entry, so callers must not use it.
    for (;;) {
        if (!d->askName(parent, prompt, name))
            return false;
        // Trimmed before the checks, so that ' Soft ' and 'Soft' mean the same preset in the
        // lookup and in the store.
        name = name.trimmed();
        if (!isValidName(name))
            return false;
        switch (checkName(name, keep, parent)) {
        case NameAccepted:
            return true;
        case NameCancelled:
            return false;
        case NameAgain:
            break;
        }
    }
}

QString KsPresetManager::savePreset(const QString& suggestedName, uint32_t groupMask, bool askName, QWidget* parent)
{
    QString name = suggestedName;
    // Without askName the suggested name goes to store as given, with no validation and no
    // overwrite question: a user preset of that name is replaced silently, while an empty or
    // built-in name makes store throw and ends in the error box.
    if (askName && !askForName(tr("Enter a name for the preset: "), name, QString(), parent))
        return QString();
    try {
        // The preset is filled completely before store is called, so a failing serializer leaves
        // the stored presets untouched.
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(name);
        // Serialized here rather than through serializePreset: a failure
        // must stop the save, not store an incomplete preset in place of a
        // good one.
        if (m_serializer)
            m_serializer->serialize(preset->xmp(), groupMask);
        KsPresetDatabase::instance().store(m_kind, preset);
        return name;
    } catch (const KsEx& e) {
        showError(parent, tr("Error saving preset: %1").arg(e.message()));
    } catch (...) {
        showError(parent, tr("Unspecified error while saving preset"));
        logFailure("Saving", name, m_kind.kind());
    }
    return QString();
}

QString KsPresetManager::renamePreset(const QString& name, QWidget* parent)
{
    KsRefPtr<KsPreset> preset;
    if (!findPreset(name, preset) || preset->isBuiltin())
        return QString();
    QString newName = name;
    // The old name is passed as keep, so confirming it unchanged raises no overwrite question; it
    // comes back as accepted and is then dropped here, without touching the files.
    if (!askForName(tr("Enter a new name for the preset: "), newName, name, parent) || newName == name)
        return QString();
    try {
        KsPresetDatabase::instance().rename(m_kind.kind(), name, newName);
        return newName;
    } catch (const KsEx& e) {
        showError(parent, tr("Error updating preset: %1").arg(e.message()));
    } catch (...) {
        showError(parent, tr("Unspecified error while updating preset"));
        logFailure("Renaming", name, m_kind.kind());
    }
    return QString();
}

void KsPresetManager::removePreset(const QString& name, QWidget* parent)
{
    KsRefPtr<KsPreset> preset;
    if (!findPreset(name, preset))
        return;
    if (preset->isBuiltin()) {
        showError(parent, tr("Builtin presets cannot be removed."));
        return;
    }
    // Anything but Yes keeps the preset, including a closed box; with no boxes installed nothing
    // can be removed this way.
    if (ask(parent, tr("Remove preset '%1'?").arg(name), {tr("Yes"), tr("No")}) != 0)
        return;
    try {
        KsPresetDatabase::instance().remove(m_kind.kind(), name);
    } catch (const KsEx& e) {
        showError(parent, tr("Error removing preset: %1").arg(e.message()));
    } catch (...) {
        showError(parent, tr("Unspecified error while removing preset"));
        logFailure("Removing", name, m_kind.kind());
    }
}

QString KsPresetManager::fileFilter() const
{
    // For the raw image kind this gives 'Preset files (*.raw_preset)'; the extension is kept
    // without its dot.
    return tr("Preset files (*.%1)").arg(m_kind.extension());
}

QString KsPresetManager::importPreset(QWidget* parent)
{
    KsPresetDialogs* d = KsPresetDialogs::installed();
    if (!d)
        return QString();
    // Import and export use different settings groups, so each remembers its own folder.
    const QString file = d->chooseOpenFile(parent, tr("Specify preset file to import"),
                                           QStringLiteral("preset_import"), fileFilter());
    if (file.isEmpty())
        return QString();
    KsRefPtr<KsPreset> preset;
    try {
        preset = KsPresetDatabase::readPresetFile(file);
    } catch (const KsEx& e) {
        showError(parent, e.message());
        return QString();
    }
    // The kind written inside the file decides, not its extension: a renamed file of another kind
    // would otherwise be stored where this kind's serializer has to apply it.
    if (preset->kind() != m_kind.kind()) {
        showError(parent, tr("The preset file has the wrong type (%1)").arg(preset->kind()));
        return QString();
    }
    QString name = preset->name();
    // No name is kept here, so importing over an existing user preset needs a Yes even when the
    // file's own name is left unchanged.
    if (!askForName(tr("Confirm name for the preset:  "), name, QString(), parent))
        return QString();
    try {
        // Has to precede store, which files the preset under the name it carries.
        preset->setName(name);
        KsPresetDatabase::instance().store(m_kind, preset);
        return name;
    } catch (const KsEx& e) {
        showError(parent, tr("Error saving preset: %1").arg(e.message()));
    } catch (...) {
        showError(parent, tr("Unspecified error while saving preset"));
        logFailure("Saving", name, m_kind.kind());
    }
    return QString();
}

void KsPresetManager::exportPreset(const QString& name, QWidget* parent)
{
    KsRefPtr<KsPreset> preset;
    if (!findPreset(name, preset)) {
        showError(parent, tr("No such preset '%1'").arg(name));
        return;
    }
    KsPresetDialogs* d = KsPresetDialogs::installed();
    if (!d)
        return;
    // Built-in presets can be exported too, and their names never went through the name prompt;
    // fileStem encodes characters such as '/' that would not do in a file name.
    const QString proposed = KsPresetDatabase::fileStem(name) + QLatin1Char('.') + m_kind.extension();
    const QString file = d->chooseSaveFile(parent, tr("Specify destination file"), QStringLiteral("preset_export"),
                                           fileFilter(), proposed);
    if (file.isEmpty())
        return;
    try {
        // The reference taken by findPreset keeps the preset alive while the file chooser is open,
        // even if the database reads its files again meanwhile.
        KsPresetDatabase::writePresetFile(*preset, file);
    } catch (const KsEx& e) {
        showError(parent, tr("Error exporting preset: %1").arg(e.message()));
    } catch (...) {
        showError(parent, tr("Unspecified error exporting preset"));
        logFailure("Exporting", name, m_kind.kind());
    }
}
