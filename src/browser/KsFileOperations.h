#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <functional>

class KsStatus;

// The folder view's file operations on whole images without its boxes:
// which files belong to an image, the names of duplicates, and copies and
// moves that never leave a half-written file under the destination's name.
class KsFileOperations
{
    Q_DECLARE_TR_FUNCTIONS(KsFileOperations)

public:
    enum class MoveResult { Failed, Renamed, Copied };

    // The image first, then its companions that exist: for a raw file the
    // paired JPEG (when asked for), the .thm, .xmp and .xip sidecars; for
    // every file its rendered preview and shadow XMP in the subfolder.
    static QStringList companionFiles(const QString& path, bool withPairedJpeg);
    // The companions of every path, each file once.
    static QStringList companionsOf(const QStringList& paths, bool withPairedJpeg);
    // The JPEG of the same name taken within a minute of the raw file,
    // unless a thumbnail file sits beside the raw file; empty without one.
    static QString pairedJpegPath(const QString& raw);
    // "name_copy.ext", then "name_copy2.ext" up to "name_copy100.ext": the
    // first that does not exist; empty when all do.
    static QString duplicatePath(const QString& path);
    // A preview or shadow XMP of the subfolder.
    static bool isSubfolderFile(const QString& path);
    // The same device and inode; false when either does not exist.
    static bool isSameFile(const QString& a, const QString& b);
    // Copies through a temporary file replaced over the destination.
    static bool copyOver(const QString& source, const QString& dest);
    // A rename over the destination, or copyOver across file systems.
    static MoveResult moveOver(const QString& source, const QString& dest);
    // Removes the files with progress on the status; the ones that could
    // not be removed are added to failed. Returns the removed ones.
    static QStringList removeFiles(const QStringList& files, KsStatus* status, QStringList& failed);

    // The trash as the operations see it; tests put their own in place.
    // Empty functions restore ksHasRecycleBin and ksTrashItems.
    using RecycleBinTest = std::function<bool(const QString&)>;
    using TrashFunction = std::function<void(const QStringList&, QStringList&, QStringList&, KsStatus*)>;
    static void setTrashFunctions(RecycleBinTest hasRecycleBin, TrashFunction trashItems);
    static bool hasRecycleBin(const QString& path);
    static void trashItems(const QStringList& items, QStringList& trashed, QStringList& failed, KsStatus* status);
};
