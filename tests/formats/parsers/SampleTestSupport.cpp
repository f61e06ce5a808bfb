/*
 * Finds out whether the sample set is present, splits lines of its CSV tables, and prepares each
 * sample test. The XMP toolkit lives for the whole suite, while the lens folder is set before each
 * test and reset after it.
 */
#include "SampleTestSupport.h"
#include "SampleFolder.h"

#include "formats/lensdb/KsLensIdentify.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFileInfo>

QString samples() { return ksSampleFolder(); }

bool haveSamples() { return QFileInfo::exists(samples() + QStringLiteral("/MANIFEST.tsv")); }

std::string missingSamples() { return "no sample set (MANIFEST.tsv) in " + ksSampleFolderText(); }

QStringList splitCsv(const QString& line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Only inside a quoted cell does a doubled quote stand for one quote, so this comes before
        // the toggle: "a ""b"", c",d gives the cells a "b", c and d.
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
            cell += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // No comma follows the last cell, so it is added here; an empty line gives one empty cell.
    cells << cell;
    return cells;
}

void SampleFileTest::SetUpTestSuite() { initXmpToolkit(); }

void SampleFileTest::TearDownTestSuite() { terminateXmpToolkit(); }

void SampleFileTest::SetUp()
{
    if (!haveSamples())
        GTEST_SKIP() << missingSamples();
    ksRegisterFileParsers();
    ksInstallLensIdentification();
    ASSERT_TRUE(m_lensFolder.isValid());
    setLensDataFolder(m_lensFolder.path());
    unloadLensLists();
}

void SampleFileTest::TearDown()
{
    unloadLensLists();
    setLensDataFolder(QString());
}
