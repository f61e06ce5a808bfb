/*
 * Splits, compares and rebuilds paths by scanning their text from the end, and adds a UTF-8 check
 * and a sort that ignores case. Two families of name functions treat a trailing separator
 * differently: for "/a/b/", ksFileNameOf gives an empty string, while ksFileName looks past the
 * trailing separator and gives "b/".
 */
#include "core/KsPathUtils.h"

#include <QDir>

#include <algorithm>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool isNameSeparator(QChar c)
{
    return isSeparator(c) || c == QLatin1Char(':');
}

// Index of the full stop that starts the extension, or -1. A full stop in
// a folder name is no extension: "a.dir/file" has none.
int extensionDot(const QString& path)
{
    for (int i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        // A leading full stop counts too: ".rc" has the extension "rc" and an empty stem.
        if (c == QLatin1Char('.'))
            return i;
        if (isSeparator(c))
            return -1;
    }
    return -1;
}

int lastNameSeparator(const QString& path)
{
    for (int i = path.size() - 1; i >= 0; --i) {
        if (isNameSeparator(path.at(i)))
            return i;
    }
    return -1;
}

// The separator before the last component, looked for before any trailing
// separators (the first character is never taken as trailing); -1 if none.
int parentSeparator(const QString& path)
{
    // Stopping at index 1 keeps a lone "/" as a separator, so the search below finds it at 0.
    int end = path.size() - 1;
    while (end >= 1 && isSeparator(path.at(end)))
        --end;
    for (int i = end; i >= 0; --i) {
        if (isSeparator(path.at(i)))
            return i;
    }
    return -1;
}

} // namespace

bool ksStringsEqual(const QString& a, const QString& b)
{
    return a == b;
}

bool ksStringsDiffer(const QString& a, const QString& b)
{
    return !ksStringsEqual(a, b);
}

// Only case is ignored: "a/b" and "a\b" still differ, as nothing is normalised first.
bool ksPathsEqual(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool ksPathsDiffer(const QString& a, const QString& b)
{
    return !ksPathsEqual(a, b);
}

QString ksFileExtension(const QString& path, const QString& fallback)
{
    const int dot = extensionDot(path);
    // The fallback stands in for a missing full stop, not for an empty extension: "name." gives an
    // empty string.
    return dot < 0 ? fallback : path.mid(dot + 1);
}

QString ksStripExtension(const QString& path)
{
    const int dot = extensionDot(path);
    return dot < 0 ? path : path.left(dot);
}

// The extension is passed without its full stop: "a.jpg" with "png" gives "a.png", and "a" gives
// "a.png" as well.
QString ksReplaceExtension(const QString& path, const QString& extension)
{
    return ksStripExtension(path) + QLatin1Char('.') + extension;
}

QString ksNativePath(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString ksFileNameOf(const QString& path)
{
    return path.mid(lastNameSeparator(path) + 1);
}

QString ksBaseName(const QString& path)
{
    return ksFileNameOf(ksStripExtension(path));
}

QString ksReplaceBaseName(const QString& path, const QString& name)
{
    // For "dir/a.jpg" and the name "b", the stem is "dir/a", its folder part "dir/", and the
    // result "dir/b.jpg". A path ending in a full stop loses it, since its extension is empty.
    const QString stem = ksStripExtension(path);
    QString result = stem.left(lastNameSeparator(stem) + 1) + name;
    const QString extension = ksFileExtension(path, QString());
    if (!extension.isEmpty())
        result += QLatin1Char('.') + extension;
    return result;
}

QString ksFileName(const QString& path)
{
    return path.mid(parentSeparator(path) + 1);
}

QString ksParentPath(const QString& path)
{
    // The separator itself is left out: "/a/b" gives "/a". For "/a" the result is empty, just as
    // for a path with no separator.
    const int sep = parentSeparator(path);
    return sep < 0 ? QString() : path.left(sep);
}

bool ksIsInsideDir(const QString& dir, const QString& path)
{
    // The length test also rules out the folder itself, which is not inside itself.
    if (dir.isEmpty() || path.size() <= dir.size() || !path.startsWith(dir, Qt::CaseSensitive))
        return false;
    const QChar native = QDir::separator();
    // A shared prefix is not enough: "/ab" starts with "/a" but is not inside it, so a separator
    // has to follow. A folder such as "/" brings its own.
    return path.at(dir.size()) == native || dir.at(dir.size() - 1) == native;
}

bool ksIsDirectChild(const QString& dir, const QString& path)
{
    // The last component must begin right after the folder: for "/a", the separator in "/a/b" is
    // at 2, the folder's length, while in "/a/b/c" it is at 4.
    return ksIsInsideDir(dir, path) && parentSeparator(path) <= dir.size();
}

bool ksIsRootPath(const QString& path)
{
    return path == QLatin1String("/") || path == QLatin1String("\\")
        || path.endsWith(QLatin1String(":")) || path.endsWith(QLatin1String(":/"))
        || path.endsWith(QLatin1String(":\\"));
}

QString ksDriveLetter(const QString& path)
{
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return path.left(1);
    return QString();
}

bool ksIsValidUtf8(const char* bytes, std::size_t count)
{
    // A null pointer counts as empty text, which is valid.
    if (!bytes)
        return true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t length = 0;
    // The text ends at count bytes or at the first zero byte, whichever comes first.
    while (length < count && p[length] != 0)
        ++length;
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = p[i];
        std::size_t extra;
        if (lead < 0x80)
            extra = 0;
        else if (lead < 0xC0 || lead > 0xF7)
            return false;
        else if (lead < 0xE0)
            extra = 1;
        else if (lead < 0xF0)
            extra = 2;
        else
            extra = 3;
        // Checked before the following bytes are read, so a sequence cut off at the end fails: a
        // lead byte 0xE2 at 0 needs two more, and with a length of 2 it is refused.
        if (i + extra >= length)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

bool ksLessCaseInsensitive(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

void ksSortCaseInsensitive(QStringList& list)
{
    // Being stable, the sort keeps names that differ only in case in their given order: "B", "a",
    // "b" becomes "a", "B", "b".
    std::stable_sort(list.begin(), list.end(), ksLessCaseInsensitive);
}
