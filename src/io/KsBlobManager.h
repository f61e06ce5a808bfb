#pragma once

#include "core/KsReadWriteLock.h"
#include "io/KsBlobInfo.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

// Named items of arbitrary bytes in one folder, one file per item, each
// with a description beside its payload. The lock guards this object's
// item files; two objects on one folder do not share it.
//
// Item names are written into file names reversibly: letters, digits and
// harmless punctuation stay as they are, every other character (the
// full stop, separators, '%', controls, anything beyond ASCII) becomes
// '%' and two hex digits per UTF-8 byte. So every name survives and no
// name can reach outside the folder.
class KsBlobManager : public KsReadWriteLock
{
public:
    static constexpr uint32_t Magic = 0x424F4C42u;

    KsBlobManager(const QString& directory, const QString& extension);
    ~KsBlobManager() override;

    void createDirectory();
    QString directory() const { return m_directory; }
    QString extension() const { return m_extension; }

    QString blobPath(const QString& name) const;

    // Writes a new file beside the old one and puts it in its place.
    // Takes no lock; callers that share the object hold the write lock.
    void write(const QString& name, const QString& description, const QByteArray& payload);
    // The payload, under the read lock; empty when there is no item.
    QByteArray read(const QString& name);
    void remove(const QString& name);

    KsBlobInfo readInfo(const QString& path, const QString& name) const;
    // The readable items with this store's extension in any folder.
    QList<KsBlobInfo> list(const QString& folder) const;

    void exportItems(const QString& noun);
    void importItems(const QString& noun);
    void copyFromOther(const QString& name, const QString& description, const QString& noun);

    // The file base name of an item name and back; decodeName gives an
    // empty string for a base name that no item name encodes to.
    static QString encodeName(const QString& name);
    static QString decodeName(const QString& baseName);

private:
    QString fileNameOf(const QString& name) const;
    void copyIntoStore(const QString& source, const QString& target) const;
    void recoverItem(const QString& path) const;
    void recoverItems() const;
    // The temporaries of earlier versions (no process id) and of writers
    // that died, which every write removes first.
    static const QRegularExpression& temporaryPattern();
    static const QRegularExpression& orphanPattern();
    void removeDeadTemporaries() const;

    QString m_directory;
    QString m_extension;
};
