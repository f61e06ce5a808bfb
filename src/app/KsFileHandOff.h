#pragma once

#include <QStringList>

class KsEditorEntry;

// Files handed to the program from outside: its own command line, or a
// later start's, which hands its arguments to the running copy.
class KsFileHandOff
{
public:
    // A later start's arguments as the running copy is to read them: the
    // running copy has a working folder of its own, so a file named
    // relative to this process's folder is made whole; options and whole
    // paths stay as they are.
    static QStringList withWholePaths(const QStringList& arguments);

    // Opens the entries as the editor opens files from outside. An entry
    // that names no readable file is reported as Image > Open... reports
    // it, once the others are open; options are dropped with a log line.
    // The entries of a later start come from shared memory that any
    // process of the user can write: they are only ever opened as files.
    static void openEntries(const QStringList& entries, KsEditorEntry* editor);

private:
    static bool isOpenableFile(const QString& entry);
};
