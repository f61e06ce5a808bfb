#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>

// Free functions on the text of file paths. They never touch the file
// system. Slash and backslash both separate components; the name functions
// ksFileNameOf, ksBaseName and ksReplaceBaseName also split after a colon,
// so that a drive-relative name such as C:name splits after the drive.
// An extension starts at the last full stop of the last path component.

bool ksStringsEqual(const QString& a, const QString& b);
bool ksStringsDiffer(const QString& a, const QString& b);
bool ksPathsEqual(const QString& a, const QString& b);
bool ksPathsDiffer(const QString& a, const QString& b);

QString ksFileExtension(const QString& path, const QString& fallback = QString());
QString ksStripExtension(const QString& path);
QString ksReplaceExtension(const QString& path, const QString& extension);
QString ksNativePath(const QString& path);

QString ksFileNameOf(const QString& path);
QString ksBaseName(const QString& path);
QString ksReplaceBaseName(const QString& path, const QString& name);

QString ksFileName(const QString& path);
QString ksParentPath(const QString& path);
bool ksIsInsideDir(const QString& dir, const QString& path);
bool ksIsDirectChild(const QString& dir, const QString& path);
bool ksIsRootPath(const QString& path);
QString ksDriveLetter(const QString& path);

bool ksIsValidUtf8(const char* bytes, std::size_t count);

bool ksLessCaseInsensitive(const QString& a, const QString& b);
void ksSortCaseInsensitive(QStringList& list);
