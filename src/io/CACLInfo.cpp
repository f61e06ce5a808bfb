#include "io/CACLInfo.h"

#include <iostream>
#include <new>

const char* const ksAuthenticatedUsersSid = "S-1-5-11";

namespace {

struct Account
{
    const char* sid;
    const char* domain;
    const char* name;
};

// The well-known accounts whose names are known without a system to ask;
// the lookup of any other identifier fails.
const Account kAccounts[] = {
    {"S-1-1-0", "", "Everyone"},
    {"S-1-5-11", "NT AUTHORITY", "Authenticated Users"},
    {"S-1-5-18", "NT AUTHORITY", "SYSTEM"},
    {"S-1-5-32-544", "BUILTIN", "Administrators"},
    {"S-1-5-32-545", "BUILTIN", "Users"},
};

const Account* lookupAccount(const QString& sid)
{
    for (const Account& a : kAccounts) {
        if (sid == QLatin1String(a.sid))
            return &a;
    }
    return nullptr;
}

// An allowed entry shows a letter when it grants all the letter's bits, a
// denied one when it refuses any of them.
wchar_t rightLetter(const KsAccessEntry& e, uint32_t bits, wchar_t letter)
{
    const bool shown = e.allowed ? (e.mask & bits) == bits : (e.mask & bits) != 0;
    return shown ? letter : L' ';
}

} // namespace

CACLInfo::CACLInfo(const QString& path)
    : m_path(path.toStdWString())
{
}

CACLInfo::~CACLInfo() = default;

int32_t CACLInfo::Query()
{
    ClearAces();
    // No file on Linux has a discretionary access list to fetch.
    return ksResultFail;
}

int32_t CACLInfo::AddAce(const KsAccessEntry& entry)
{
    try {
        m_entries.prepend(entry);
    } catch (const std::bad_alloc&) {
        return ksResultOutOfMemory;
    }
    m_filled = true;
    return ksResultOk;
}

void CACLInfo::ClearAces()
{
    m_entries.clear();
}

bool CACLInfo::HasAuthenticatedUsers() const
{
    for (const KsAccessEntry& e : m_entries) {
        if (e.sid == QLatin1String(ksAuthenticatedUsersSid))
            return true;
    }
    return false;
}

std::wstring CACLInfo::outputText() const
{
    if (!m_filled)
        return L"No ACL Info\n";
    std::wstring out = L"CACLInfo::Output====\n";
    for (const KsAccessEntry& e : m_entries) {
        const Account* account = lookupAccount(e.sid);
        if (!account)
            continue;
        out += e.allowed ? L"Allowed to: " : L"Denied from: ";
        const QString domain = QString::fromLatin1(account->domain);
        const QString name = QString::fromLatin1(account->name);
        if (!domain.isEmpty())
            out += domain.toStdWString() + L"\\";
        if (!name.isEmpty())
            out += name.toStdWString();
        out += L" [";
        out += rightLetter(e, 0x81, L'R');
        out += rightLetter(e, 0x116, L'W');
        out += rightLetter(e, 0x21, L'X');
        out += L"]\n";
    }
    out += L"====\n";
    return out;
}

void CACLInfo::Output() const
{
    std::wcerr << outputText();
}
