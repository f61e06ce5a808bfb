#pragma once

#include "formats/metadata/KsOutputSettings.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>

class KsStatus;

// A batch of files rendered with one set of output choices, or of files
// whose stored previews are rendered with their own settings, without the
// folder view's boxes. Each file's destination is derived from the
// batch's choices; files without a reader or a destination, and files
// whose destination is a file of the batch or an earlier file's
// destination, are skipped with the reason. The failures of single images
// are collected for the list shown at the end.
class KsBatchRender
{
    Q_DECLARE_TR_FUNCTIONS(KsBatchRender)

public:
    // Fills the output path of a file's output settings from the batch's
    // choices; false or a KsEx skips the file.
    using Destination = std::function<bool(KsOutputSettings& output)>;

    explicit KsBatchRender(const QStringList& sources);

    static bool hasReader(const QString& path);
    // The output settings of a file's record with its oriented size and
    // maker note; a file that cannot be read gives the defaults.
    static KsOutputSettings outputOfFile(const QString& path);

    // The batch's settings: the first file's to begin with, then the
    // choices made for the whole batch.
    KsOutputSettings& settings() { return m_settings; }
    const QStringList& sources() const { return m_sources; }
    const QStringList& paths() const { return m_paths; }
    const QStringList& destinations() const { return m_destinations; }
    const QStringList& skipped() const { return m_skipped; }
    const QStringList& errors() const { return m_errors; }
    // The destinations that exist already.
    QStringList overwrites() const;

    // Skips the files without a destination, then the colliding ones.
    void deriveDestinations(const Destination& destination, KsStatus* status);
    // Renders the index-th remaining file to its destination with the
    // batch's choices and saves its settings when it changed; a failure is
    // recorded, a cancel leaves the status cancelled.
    void renderFile(int index, KsStatus* status);
    // Opens the file and saves its settings, which stores its preview.
    void renderPreview(const QString& path, KsStatus* status);
    // One line of the list shown at the end: the file name and the
    // message, or the file name alone without one. The log gets the path.
    void recordFailure(const QString& path, const QString& message);

    // Paths name one file when they are the same after cleaning or, for
    // files that exist, the same device and inode (links).
    static bool isSameTarget(const QString& a, const QString& b);

private:
    void skipCollidingDestinations();

    QStringList m_sources;
    QStringList m_paths;
    QStringList m_destinations;
    QStringList m_skipped;
    QStringList m_errors;
    KsOutputSettings m_settings;
};
