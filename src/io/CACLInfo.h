#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <string>

// Result codes of the access-list operations (the COM convention).
constexpr int32_t ksResultOk = 0;
constexpr int32_t ksResultFail = int32_t(0x80004005u);
constexpr int32_t ksResultOutOfMemory = int32_t(0x8007000Eu);

// The security identifier of the Authenticated Users group.
extern const char* const ksAuthenticatedUsersSid;

// One entry of a discretionary access list: allowed or denied, the access
// mask and the trustee's security identifier ("S-1-5-11").
struct KsAccessEntry
{
    bool allowed = true;
    uint32_t mask = 0;
    QString sid;
};

// The entries of a file's or folder's discretionary access list. Linux
// files carry no such lists: Query finds none and leaves the list empty,
// which every caller reads as "nothing to do".
class CACLInfo
{
public:
    explicit CACLInfo(const QString& path);
    virtual ~CACLInfo();

    // Empties the list and fetches the file's list; ksResultFail when the
    // file has none (always so on Linux).
    int32_t Query();
    // Puts the entry at the front of the list.
    int32_t AddAce(const KsAccessEntry& entry);
    void ClearAces();
    bool HasAuthenticatedUsers() const;

    // Prints the list on the standard wide error stream.
    void Output() const;
    // The text that Output prints.
    std::wstring outputText() const;

    const std::wstring& path() const { return m_path; }
    const QVector<KsAccessEntry>& entries() const { return m_entries; }

private:
    std::wstring m_path;
    QVector<KsAccessEntry> m_entries;
    bool m_filled = false;
};
