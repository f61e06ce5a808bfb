/*
 * Applies a user's lens choice, a new alias or the removal of aliases to the stored lists and to
 * the image at hand. An edit takes the write lock first, changes the lists that loadUserLenses and
 * loadLensAliases return by reference, saves them, and then stores the image's candidates in their
 * new order.
 */
#include "formats/lensdb/KsLensEdits.h"

#include "core/KsWriteLocker.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/metadata/KsMeta_aux.h"
#include "formats/metadata/KsMeta_tiff.h"

namespace {

QStringList candidatesOf(const KsMeta_aux& aux)
{
    return aux.LensCandidates.valueOr(QStringList());
}

// Stores the reordered candidates unless XMP gave them.
void storeCandidates(const KsMeta_tiff& tiff, KsMeta_aux& aux, const QStringList& candidates)
{
    bool userResolved = false;
    // The flag that applyUserLenses reports is dropped here; setUserLens sets the image's own flag
    // itself.
    const QStringList list = applyUserLenses(tiff, aux, candidates, userResolved);
    if (!aux.LensCandidates.isSet() || aux.LensCandidates.priority() < 2)
        aux.LensCandidates.set(list, 1);
}

} // namespace

void setUserLens(const KsMeta_tiff& tiff, KsMeta_aux& aux, const QString& name)
{
    KsWriteLocker locker(&lensLock());
    const QStringList candidates = candidatesOf(aux);
    if (candidates.size() < 2)
        return;
    QList<KsUserLens>& userLenses = loadUserLenses();
    for (const QString& candidate : candidates)
        KsUserLens(tiff, aux, candidate).removeMatching(userLenses);
    userLenses.prepend(KsUserLens(tiff, aux, name));
    saveUserLenses();
    storeCandidates(tiff, aux, candidates);
    if (!aux.LensUserResolved.isSet() || aux.LensUserResolved.priority() <= 1)
        aux.LensUserResolved.set(true, 1);
}

void addLensAlias(const KsMeta_tiff& tiff, KsMeta_aux& aux, const QString& name, const QString& alias)
{
    KsWriteLocker locker(&lensLock());
    loadLensAliases().prepend(KsUserLens(tiff, aux, name, alias));
    saveLensAliases();
    QStringList candidates = candidatesOf(aux);
    // The alias must join the stored candidates before setUserLens runs: an image with one
    // candidate then has two, enough to pass its size check.
    if (candidates.contains(name)) {
        candidates.append(alias);
        storeCandidates(tiff, aux, candidates);
    }
    // The write lock is re-entrant for this thread.
    setUserLens(tiff, aux, alias);
}

void removeLensAliases(const KsMeta_tiff& tiff, KsMeta_aux& aux, const QString& name)
{
    KsWriteLocker locker(&lensLock());
    const KsUserLens probe(tiff, aux, name);
    QList<KsUserLens>& aliases = loadLensAliases();
    QStringList removed;
    // takeAt moves the next entry to index i, so i advances only when nothing was removed;
    // otherwise the second of two adjacent matches would be skipped.
    for (int i = 0; i < aliases.size();) {
        if (probe.matches(aliases.at(i)))
            removed.append(aliases.takeAt(i).alias);
        else
            ++i;
    }
    saveLensAliases();
    QList<KsUserLens>& userLenses = loadUserLenses();
    for (const QString& alias : removed)
        KsUserLens(tiff, aux, alias).removeMatching(userLenses);
    saveUserLenses();
    QStringList candidates = candidatesOf(aux);
    for (const QString& alias : removed)
        candidates.removeAll(alias);
    storeCandidates(tiff, aux, candidates);
}
