#pragma once

#include "formats/lensdb/KsUserLens.h"
#include "formats/metadata/KsMeta_aux.h"
#include "formats/metadata/KsMeta_tiff.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prints {"a", "b"}; googletest finds it by argument lookup, so it must stay in the global
// namespace.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (int i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << '}';
}

// The camera facts of an image, as the schemas hold them.
struct LensTestImage
{
    // A null pointer leaves the tag unset.
    LensTestImage(const char* make, const char* model, const char* serial = nullptr)
    {
        if (make)
            tiff.Make.set(QString::fromLatin1(make), 1);
        if (model)
            tiff.Model.set(QString::fromLatin1(model), 1);
        if (serial)
            aux.SerialNumber.set(QString::fromLatin1(serial), 1);
    }

    KsMeta_tiff tiff;
    KsMeta_aux aux;
};

// A fresh application data folder for the lens files, forgotten again at
// the end of the test.
class LensFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setLensDataFolder(m_dir.path());
        // Lists loaded earlier in the process would otherwise hide this folder's files.
        unloadLensLists();
    }

    void TearDown() override
    {
        unloadLensLists();
        setLensDataFolder(QString());
    }

    QString folder() const { return m_dir.path(); }

    // ASSERT needs a void function. The file closes on return, so the bytes can be read at once.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that cannot be opened reads as empty.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
