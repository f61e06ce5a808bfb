#pragma once

// The folder of real sample files that some tests read in place. The
// environment variable SORVANE_SAMPLES names it at run time, so the tests
// can be pointed at other files (or at an empty folder, to see that every
// test that needs a sample skips) without a rebuild; unset or empty, it is
// the folder the build was configured with, beside the project.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <string>

inline QString ksSampleFolder()
{
    const QByteArray chosen = qgetenv("SORVANE_SAMPLES");
    return chosen.isEmpty() ? QStringLiteral(SORVANE_SAMPLES_DEFAULT) : QString::fromLocal8Bit(chosen);
}

// A file or folder under the sample folder, named by its relative path.
inline QString ksSamplePath(const QString& relative) { return ksSampleFolder() + QLatin1Char('/') + relative; }

// The folder as the one line a skipped test prints.
inline std::string ksSampleFolderText() { return ksSampleFolder().toStdString(); }
