#pragma once

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

class KsMetadata;
struct KsFileTemplateState;

// The context of one kind of file-name template use (renaming, saving,
// rendering, the template editor): it keeps the source root, the next
// sequence number and the project of that use under its id in the image
// input and output library's defaults record, which the program stores,
// and expands templates such as "{FolderName}_{FileNumber}_{Seq3}"
// for one source file at a time. GUI thread only; never shared.
class KsFileTemplate
{
    Q_DECLARE_TR_FUNCTIONS(KsFileTemplate)

public:
    explicit KsFileTemplate(const QString& id);
    virtual ~KsFileTemplate();
    KsFileTemplate(const KsFileTemplate&) = delete;
    KsFileTemplate& operator=(const KsFileTemplate&) = delete;

    // Each setter also puts its value into the defaults record at once.
    void setSourceRoot(const QString& folder);
    void setSequence(int sequence);
    void setProject(const QString& project);
    QString sourceRoot() const { return m_sourceRoot; }
    int sequence() const { return m_sequence; }
    QString project() const { return m_project; }
    bool isTrialMode() const { return m_trialMode; }

    // Brackets example names: sequence tokens then count up in the
    // context only, and restoreSequence writes back the value it had.
    void saveSequence();
    void restoreSequence();

    // The template with its tokens replaced for the source file. Values
    // taken from the file, its folder or its metadata lose separators,
    // "..", control characters and braces, so they can neither leave the
    // folder nor bring in further tokens. A file that cannot be read
    // throws KsEx, but only when the template asks for its metadata.
    QString expand(const QString& templateText, const QString& sourcePath);

protected:
    // Fills the record from the source file.
    virtual void loadMetadata(KsMetadata& record, const QString& path);

private:
    // Changes this use's state in the defaults record.
    void keep(const std::function<void(KsFileTemplateState&)>& change) const;
    void applyFolderTokens(QString& text) const;
    void applyFileTokens(QString& text) const;
    void applyDateTokens(QString& text, const QDate& today);
    void applyCameraTokens(QString& text);
    void applyTextTokens(QString& text);
    void applySequenceTokens(QString& text);
    void applyUniqueTokens(QString& text) const;
    // True when the text holds any of the forms (any letter case); the
    // metadata is then loaded for the current file when not yet held.
    bool needsMetadata(const QString& text, std::initializer_list<const char*> forms);
    bool folderRest(QString& rest) const;

    QString m_id;
    QString m_sourceRoot;
    int m_sequence = 1;
    int m_savedSequence = 1;
    QString m_project;
    bool m_trialMode = false;
    std::unique_ptr<KsMetadata> m_metadata;
    QDateTime m_shotTime;
    QString m_sourcePath;
};
