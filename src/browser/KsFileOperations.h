#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <functional>

class KsStatus;

// The folder view's file operations on whole images without its boxes:
// which files belong to an image, the names of duplicates, and copies and
// moves that never leave a half-written file under the destination's name.
//
// An object is one run of a move, a copy or a duplicate: it plans each
// file's destination, moves, copies or duplicates the files in order with
// progress on a status, and keeps what it did. Where a person decides
// (destinations that hold other files, a file that failed, an image
// without a free duplicate name) it asks its confirm callback, and it
// tells the callback of a cancel; the folder view's callback shows the
// boxes. Without a callback every question is answered no.
class KsFileOperations
{
    Q_DECLARE_TR_FUNCTIONS(KsFileOperations)

public:
    enum class MoveResult { Failed, Renamed, Copied };
    enum class Kind { Copy, Move, Duplicate };
    // What a run asks, with the files it concerns: whether to overwrite
    // the destinations that hold other files, and after a source that
    // could not be moved or copied, or an image without a free duplicate
    // name, whether to go on. Cancelled tells that the run stops after a
    // cancel on the status; its answer does not count.
    enum class Question { Overwrite, MoveFailed, CopyFailed, TooManyCopies, Cancelled };
    using Confirm = std::function<bool(Question question, const QStringList& files)>;

    KsFileOperations(Kind kind, const QStringList& files, Confirm confirm);

    // A move or copy into the folder: each file keeps its name there, the
    // subfolder files in the folder's "_Sorvane" subfolder, which is made.
    // Destinations that hold another file (not the source itself, not a
    // subfolder file) are asked about; false when the answer is no.
    bool planDestinations(const QString& folder);
    // A duplicate beside each file: the image's duplicate name, and its
    // companions renamed after it, so that the duplicate finds its own
    // sidecars, preview and shadow XMP; empty where there is no free name.
    void planDuplicates(const QStringList& paths, bool withPairedJpeg);
    // Moves, copies or duplicates the files in order with progress on the
    // status (which it begins, and which the caller ends); false when it
    // stopped on a cancel or a no.
    bool run(KsStatus* status);
    // After a move: removes the sources that had to be copied, unless the
    // destination is gone or is the source itself. A cancelled move still
    // removes those of the files it moved.
    void removeCopiedSources(KsStatus* status);

    Kind kind() const { return m_kind; }
    const QStringList& files() const { return m_files; }
    const QStringList& destinations() const { return m_destinations; }
    // The sources moved or copied, and the destinations written; of
    // these, the destinations that held a file before.
    const QStringList& handled() const { return m_handled; }
    const QStringList& created() const { return m_created; }
    const QStringList& replaced() const { return m_replaced; }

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

private:
    bool ask(Question question, const QStringList& files) const;
    // One file of a move or copy; false when the run stops.
    bool transferFile(int index, KsStatus* status);
    bool duplicateFile(int index, KsStatus* status);

    Kind m_kind;
    QStringList m_files;
    QStringList m_destinations;
    Confirm m_confirm;
    QStringList m_handled;
    QStringList m_created;
    QStringList m_replaced;
    // Sources of moves that had to copy, and their destinations.
    QStringList m_copiedSources;
    QStringList m_copiedDests;
};
