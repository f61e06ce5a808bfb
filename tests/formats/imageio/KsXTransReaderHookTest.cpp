/*
 * Checks how KsImageIO::readerForFile picks a reader as model, format key and installed prototype
 * change. The prototype is process-wide state, so the test saves the old one first and puts it
 * back last.
 */
#include "FakeScanlineReader.h"

#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsXTransReaderHook.h"

#include <gtest/gtest.h>

// The installed prototype answers for the X-Trans models only, through a
// fresh clone; without one they get no reader.
TEST(KsXTransReaderHook, XTransModelsGetACloneOfTheInstalledPrototype)
{
    const KsFileReaderRef before = ksXTransReaderPrototype();
    const KsFileReaderRef prototype(new FakeScanlineReader);
    ksSetXTransReaderPrototype(prototype);
    KsImageFileFacts facts;
    facts.formatKey = QStringLiteral("RAF");
    facts.model = QStringLiteral("X-Pro2");
    const QString path = QStringLiteral("/p/a.raf");
    const KsFileReaderRef reader = KsImageIO::readerForFile(path, &facts);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->name(), QStringLiteral("Fake reader"));
    // A different address shows that the caller got an object of its own.
    EXPECT_NE(reader.get(), prototype.get());

    facts.model = QStringLiteral("X-A5");
    EXPECT_EQ(KsImageIO::readerForFile(path, &facts)->name(), QStringLiteral("KSRaw Fuji RAF reader"));
    facts.model = QStringLiteral("X-Pro2");
    // The model alone is not enough: an X-Pro2 with the key TIFF must not reach the fake reader.
    facts.formatKey = QStringLiteral("TIFF");
    EXPECT_NE(KsImageIO::readerForFile(path, &facts)->name(), QStringLiteral("Fake reader"));

    ksSetXTransReaderPrototype(KsFileReaderRef());
    facts.formatKey = QStringLiteral("RAF");
    EXPECT_FALSE(KsImageIO::readerForFile(path, &facts));
    ksSetXTransReaderPrototype(before);
}
