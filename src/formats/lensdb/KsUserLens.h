#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class KsMeta_aux;
class KsMeta_tiff;
class KsReadWriteLock;

// One line of the user's lens files: for a camera (display make and model,
// serial number; make and serial may be "*"), the lens the user chose or
// the lens that received the alias, and the alias itself (empty for a
// chosen lens).
class KsUserLens
{
public:
    KsUserLens() = default;
    KsUserLens(const QString& make, const QString& model, const QString& serial, const QString& lens,
               const QString& alias = QString());
    // This image's camera with a lens name and an alias.
    KsUserLens(const KsMeta_tiff& tiff, const KsMeta_aux& aux, const QString& lens,
               const QString& alias = QString());

    // Same camera (make and serial equal or "*", model equal and not "*")
    // and the lens equal ignoring case. The alias plays no part.
    bool matches(const KsUserLens& other) const;
    // Removes the list's entries that match this record, keeping the order.
    void removeMatching(QList<KsUserLens>& list) const;

    QString make;
    QString model;
    QString serial;
    QString lens;
    QString alias;
};

// The lens database's lock: identification holds it for reading, the lens
// edits for writing. Every change of the two lists happens under it.
KsReadWriteLock& lensLock();

// The folder of the lens files: the one set by the application, else the
// application data folder of the lens library's defaults record, else the
// system's data location; created when missing. No trailing separator.
QString lensDataFolder();
void setLensDataFolder(const QString& folder);

QString userLensesPath();
QString lensAliasesPath();

// The process-wide lists, read from their files on first use and kept for
// the rest of the process (a missing or unreadable file is an empty list).
QList<KsUserLens>& loadUserLenses();
QList<KsUserLens>& loadLensAliases();
// Write the whole list; a failure is logged and leaves the old file.
void saveUserLenses();
void saveLensAliases();
// Forgets both lists, so that the next use reads the files again.
void unloadLensLists();

// Whether some alias equals the name, ignoring case.
bool isKnownAlias(const QString& name);

// The names with the user's choices for this camera first (flag true when
// there were any), exact repeats removed. Fewer than two names come back
// unchanged. The caller holds lensLock.
QStringList applyUserLenses(const KsMeta_tiff& tiff, const KsMeta_aux& aux, const QStringList& names,
                            bool& userResolved);

// The field forms of the lens files: "%", "|" and line breaks are written
// as "%25", "%7C", "%0A" and "%0D"; any other text reads as it stands, so
// files written without escapes stay readable.
QString escapeLensField(const QString& text);
QString unescapeLensField(const QString& text);
