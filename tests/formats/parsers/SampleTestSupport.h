#pragma once

// Shared by the tests that read the sample files with the real parsers:
// the sample folder, the reference tables made once with exiftool, and a
// fixture that keeps the machine's own lens files out of the results.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>

QString samples();
// Whether the sample folder holds the sample set that the reference tables
// were made from (its MANIFEST.tsv), and the line a test skips with when not.
bool haveSamples();
std::string missingSamples();

// One CSV line; quoted cells may hold commas and doubled quotes.
QStringList splitCsv(const QString& line);

// Skips without the sample folder; registers the parsers and the lens
// identification; points the user lens files at an empty folder.
class SampleFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

private:
    QTemporaryDir m_lensFolder;
};
