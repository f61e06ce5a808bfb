// Unpacked phone raws have no header: a file of a size that LibRaw's
// table gives to such a camera is one. The fixture is that many bytes.
#include "core/KsEx.h"
#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "formats/parsers/KsUnpackedParser.h"
#include "io/KsMemoryStream.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(UnpackedParser, DetectsBareDumpsBySize)
{
    ksRegisterFileParsers();
    struct Case
    {
        int size;
        bool detected;
        const char* make;
        const char* model;
    } cases[] = {
        {3170304, true, "Xiaomi", "MI3wQCOM"},
        {2842624, true, "LG", "G3FrontQCOM"},
        {3170305, false, "", ""},
        {2969600, false, "", ""}, // the same camera's MIPI-packed layout
    };
    for (const Case& c : cases) {
        // The bytes are all zero, so a row can be told from another only by its length: 3170305 is
        // one byte more than the first row and must no longer match.
        QByteArray bytes(c.size, '\0');
        KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        KsFileFormat format;
        std::unique_ptr<KsFileParser> parser(detectFileParser(stream, QStringLiteral("raw"), format));
        if (!c.detected) {
            // A size that is turned down need not leave the parser null, as another parser may
            // take the bytes; only the format name is held against QCOM, and the parser is left
            // alone.
            EXPECT_NE(format.name, QStringLiteral("QCOM")) << c.size;
            continue;
        }
        ASSERT_TRUE(parser) << c.size;
        EXPECT_EQ(format.name, QStringLiteral("QCOM"));
        KsMetadata md;
        parser->parse(stream, md);
        EXPECT_EQ(md.tiff.Make.value, QString::fromLatin1(c.make));
        EXPECT_EQ(md.tiff.Model.value, QString::fromLatin1(c.model));
        // With nothing but zeros to read, the dimensions have to follow from the file size.
        EXPECT_GT(md.tiff.ImageWidth.value, 0);
        EXPECT_GT(md.tiff.ImageLength.value, 0);
    }
}

TEST(UnpackedParser, ParseOfForeignBytesThrows)
{
    // Here the parser is used directly, without detectFileParser: detect answers an unknown size
    // with an empty result, and parse, called all the same, has to throw KsEx.
    QByteArray bytes(1000, '\0');
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    KsUnpackedParser parser;
    EXPECT_TRUE(parser.detect(stream).isEmpty());
    KsMetadata md;
    EXPECT_THROW(parser.parse(stream, md), KsEx);
}

} // namespace
