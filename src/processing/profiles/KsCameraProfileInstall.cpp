/*
 * Installs a camera profile file into the folder its own info names, either by copying it whole or
 * by merging selected parts into the profile already there. installProfile reads the source, asks
 * what to do if the destination exists, and goes on to copyInto or mergeProfiles. Merging changes
 * only the copy in memory, through mergeSensors and then mergeLights, and saves it once after the
 * final confirmation. Questions go through the installed KsCameraProfileDialogs.
 */
#include "processing/profiles/KsCameraProfile.h"

#include "core/KsEx.h"
#include "core/KsOverrideCursor.h"
#include "io/KsFileUtils.h"
#include "processing/profiles/KsCameraProfileDialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace
{
QString tr(const char* text) { return QCoreApplication::translate("KsCameraProfile", text); }

// Asked for anew at each use, and throws when no boxes are installed. A first-time install shows
// no box and so works without them.
KsCameraProfileDialogs& dialogs()
{
    KsCameraProfileDialogs* installed = KsCameraProfileDialogs::installed();
    if (!installed)
        throw KsEx(QStringLiteral("No boxes are installed for installing camera profiles"));
    return *installed;
}

QString mark(bool present) { return present ? QStringLiteral("*") : QStringLiteral(" "); }

// Copies source into a temporary file beside the destination and renames it
// over the destination, so an installed profile is never lost to a failed
// copy.
void copyInto(const QString& source, const QString& destination)
{
    const QString failed = QStringLiteral("Copy failed with destination '%1'").arg(destination);
    const QString folder = QFileInfo(destination).absolutePath();
    static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\.prof_"));
    // Clears what earlier copies left behind if they were broken off; the pattern is built from
    // the same ".prof_" prefix that names the temporary made below.
    ksRemoveOrphanedTemporaries(folder, orphans);
    const QString temporary = ksCreateOwnTempFile(folder, QStringLiteral(".prof_"));
    if (ksCopyFileData(source, temporary) != 0) {
        QFile::remove(temporary);
        throw KsEx(failed);
    }
    try {
        ksSafeReplace(destination, temporary);
    } catch (const KsEx& e) {
        // Thrown anew so that the message names the destination as well as the cause.
        throw KsEx(failed + QStringLiteral(": ") + e.message());
    }
}

QString selectMessage(const char* first)
{
    return tr(first) + tr("Profiles marked with an asterisk (*) already exist in the currently installed camera "
                          "profile and will be replaced if selected. ");
}

// Offers the source's sensor profiles and puts copies of the checked ones into the installed
// profile in memory. Each is also added to confirmed, with an asterisk if it replaced one, for the
// final list.
void mergeSensors(const KsCameraProfile& from, KsCameraProfile& into, QWidget* parent, QStringList& confirmed)
{
    if (from.sensorProfileCount() == 0) {
        dialogs().showInformation(parent, tr("The source profile does not contain any sensor profiles. "),
                                  tr("Information"));
        return;
    }
    auto itemOf = [](const KsSensorProfile& p, bool present) {
        return mark(present) + QStringLiteral("ISO %1, %2 megapixels").arg(p.iso()).arg(p.megapixels());
    };
    // Items are built in the order of the source's list, so a checked row serves directly as the
    // index for sensorProfileAt.
    QStringList items;
    for (const KsSensorProfile* p : from.sensorProfiles())
        items.append(itemOf(*p, into.findSensorProfile(p->info()) != nullptr));
    const QList<int> checked = dialogs().checkItems(parent, QStringLiteral("Install sensor profiles"),
                                                    selectMessage("Select sensor profiles to install. "), items,
                                                    tr("OK"));
    for (int row : checked) {
        const KsSensorProfile* source = from.sensorProfileAt(row);
        // Looked up again for each row because the rows before it have changed the target: if two
        // checked profiles match the same entry, the later one replaces the earlier.
        KsSensorProfile* old = into.findSensorProfile(source->info());
        if (old) {
            into.removeSensorProfile(old);
            delete old;
        }
        // A copy is appended because the source profile still holds the original.
        into.appendSensorProfile(new KsSensorProfile(*source));
        confirmed.append(itemOf(*source, old != nullptr));
    }
}

// Works as mergeSensors does, with the light source's name as its label. A replaced light source
// moves to the end of the list, since the old one is removed and the new one appended.
void mergeLights(const KsCameraProfile& from, KsCameraProfile& into, QWidget* parent, QStringList& confirmed)
{
    if (from.illumProfileCount() == 0) {
        dialogs().showInformation(parent, tr("The source profile does not contain any light source profiles. "),
                                  tr("Information"));
        return;
    }
    QStringList items;
    for (const KsIllumProfile* p : from.illumProfiles())
        items.append(mark(into.findIllumProfile(p->info()) != nullptr) + p->info().name());
    const QList<int> checked = dialogs().checkItems(parent, QStringLiteral("Install light source profiles"),
                                                    selectMessage("Select light source profiles to install. "),
                                                    items, tr("OK"));
    for (int row : checked) {
        const KsIllumProfile* source = from.illumProfileAt(row);
        KsIllumProfile* old = into.findIllumProfile(source->info());
        if (old) {
            into.removeIllumProfile(old);
            delete old;
        }
        // Appending updates the light source's white.
        into.appendIllumProfile(new KsIllumProfile(*source));
        confirmed.append(mark(old != nullptr) + source->info().name());
    }
}

} // namespace

void KsCameraProfile::installProfile(const QString& sourcePath, QWidget* parent)
{
    // The whole file is read first: a damaged profile is refused here
    // rather than installed to fail on every later open.
    KsCameraProfile source;
    {
        // The block ends the wait cursor before a box can appear.
        KsOverrideCursor wait;
        source.load(sourcePath, QString(), 2);
    }
    const Info info = source.info();
    // The destination follows from the make, model, name and format inside the profile; the name
    // of the source file plays no part.
    const QString destination = info.installPath();
    if (QFileInfo::exists(destination)) {
        const QString message = tr("The profile '%1' already exists.").arg(info.fileName()) +
                                tr("  Do you want to overwrite it, or merge it with the new profile?") +
                                tr("  Merging allows you to select individual light source and sensor profiles to "
                                   "install or overwrite.");
        const int answer = dialogs().askYesNoCancel(parent, message, tr("Overwrite"), tr("Merge"), tr("Cancel"));
        // Button 1 merges, and anything else but 0 leaves the installed file as it is, including 2
        // for a closed box. Only 0 goes on to the copy below.
        if (answer == 1) {
            mergeProfiles(sourcePath, destination, parent);
            return;
        }
        if (answer != 0)
            return;
    }
    ksMakePath(QFileInfo(destination).absolutePath());
    copyInto(sourcePath, destination);
}

// Both profiles are read whole before the first box appears, so a damaged one stops the merge
// early. The target has to lie inside the profile directory.
void KsCameraProfile::mergeProfiles(const QString& sourcePath, const QString& installedPath, QWidget* parent)
{
    const QString target = insideProfileDirectory(installedPath);
    KsCameraProfile from;
    KsCameraProfile into;
    {
        KsOverrideCursor wait;
        from.load(sourcePath, QString(), 2);
        into.load(target, QString(), 2);
    }
    QStringList confirmed;
    mergeSensors(from, into, parent, confirmed);
    mergeLights(from, into, parent, confirmed);
    const QString message = tr("The following profiles will be installed. ") +
                            tr("Profiles marked with an asterisk (*) will be overwritten. ");
    // Declining here drops the merged profile with the local variable; the installed file has not
    // been touched up to this point.
    if (!dialogs().showItems(parent, QStringLiteral("Confirm merged profiles"), message, confirmed, tr("Save"),
                             tr("Cancel")))
        return;
    KsOverrideCursor wait;
    into.save(target, false, true);
}
