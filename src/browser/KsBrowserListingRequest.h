#pragma once

// The background request that turns a folder into the ordered list of
// files a folder view shows: it lists the folder, keeps the images (and,
// when asked, sidecars and images the program cannot open), merges
// RAW+JPEG pairs into the raw file, notes which raw files have a THM
// sidecar or a paired JPEG, and sorts by the chosen KsSortOrder. Orders
// that need image properties report their loading through sortBegin,
// sortProgress and sortEnd; the receiver can stop the loading through the
// shared cancel flag, and the listing then comes in name order.

#include "browser/KsBrowserRequest.h"
#include "browser/KsCachedProperties.h"
#include "browser/KsSortOrder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class KsBrowserListingRequest : public KsBrowserRequest
{
public:
    // One listed file while the sort runs, with the keys of the orders
    // taken out of its properties once.
    struct SortEntry
    {
        QString path;
        QString fileName;
        QString suffix;
        KsCachedProperties properties;
        // Where the name starts in the path: entries of one folder compare
        // by name alone, their folder being the same.
        int nameStart = 0;
        // Position of the colour label from 1, 99 for none or one not in
        // the list.
        int colorPosition = 99;
        // The rating; 0 for one that is not a number.
        float rating = 0.0f;
        // The date order key; 0 (earliest) for none or one that is not a
        // number.
        double dateKey = 0.0;
        bool hasSettings = false;

        SortEntry() = default;
        SortEntry(const QString& filePath, const KsCachedProperties& props);
    };

    using RawIndex = QHash<QString, QString>;
    using CreatedTimeFunction = std::function<QDateTime(const QString&)>;

    explicit KsBrowserListingRequest(const QString& folderPath);

    void setSortOrder(int order) { m_sortOrder = order; }
    void setShowRawPlusJPEG(bool on) { m_showRawPlusJpeg = on; }
    void setShowSidecars(bool on) { m_showSidecars = on; }
    void setShowUnsupportedImages(bool on) { m_showUnsupportedImages = on; }
    int sortOrder() const { return m_sortOrder; }
    QString folderPath() const { return m_folderPath; }

    void execute() override;

    // The listed paths in listing order; fills the sidecar hash.
    QStringList filterFiles(const QStringList& paths, QHash<QString, QString>& sidecars) const;
    // The paths in the request's sort order; loads properties for the
    // orders that need them.
    QStringList sortPaths(const QStringList& paths);
    QList<SortEntry> buildSortEntries(const QStringList& paths);
    // Whether a comes before b in the order; any value outside 0 to 7
    // orders by name. Every order is a strict weak ordering.
    static bool lessThan(int order, const SortEntry& a, const SortEntry& b);

    // The creation time of a file, ksFileCreated by default; tests set
    // times of their own. An empty function restores the default.
    static void setCreatedTimeFunction(CreatedTimeFunction function);
    // The creation time of a file by that function.
    static QDateTime fileCreatedTime(const QString& path);

private:
    static void recordThmSidecar(const QString& path, const RawIndex& raws, QHash<QString, QString>& sidecars);
    bool acceptFile(const QString& path, const RawIndex& raws, QHash<QString, QString>& sidecars) const;
    static QString pairedRaw(const QString& path, const QString& suffix, const RawIndex& raws,
                             const QHash<QString, QString>& sidecars);
    KsCachedProperties loadProperties(const QString& path) const;

    QString m_folderPath;
    int m_sortOrder = KsSortByName;
    bool m_showRawPlusJpeg = false;
    bool m_showSidecars = false;
    bool m_showUnsupportedImages = true;
};
