// Maker notes inside a small TIFF built in memory: notes of makes without a
// reader of ours, or in layouts we do not read, are kept as bytes and not
// walked; a Canon note is walked and gives its lens values.
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsMemoryStream.h"

#include <gtest/gtest.h>

namespace {

// Where the maker note begins in the files made below.
const uint32_t kNoteAt = 72;

// Little-endian TIFF: IFD0 with Make and the EXIF pointer, the EXIF
// directory with the maker note, then the note's bytes at kNoteAt.
QByteArray tiffWithMakernote(const QByteArray& make, const QByteArray& note)
{
    KsMemoryStream s;
    s.setByteOrder(1);
    s.write("II*\0", 4);
    s.putUInt32(8);
    s.putUInt16(2); // IFD0 at 8
    s.putUInt16(271);
    s.putUInt16(2);
    s.putUInt32(16);
    s.putUInt32(38);
    s.putUInt16(34665);
    s.putUInt16(4);
    s.putUInt32(1);
    s.putUInt32(54);
    s.putUInt32(0);
    QByteArray makeField = make.left(15);
    makeField.append(QByteArray(16 - makeField.size(), '\0'));
    s.write(makeField.constData(), 16); // 38
    s.putUInt16(1); // EXIF directory at 54
    s.putUInt16(37500);
    s.putUInt16(7);
    s.putUInt32(uint32_t(note.size()));
    s.putUInt32(kNoteAt);
    s.putUInt32(0);
    s.write(note.constData(), uint32_t(note.size())); // 72
    return QByteArray(reinterpret_cast<const char*>(s.data()), int(s.size()));
}

// A Canon note: camera settings (tag 0x0001, 26 values) with the given
// lens type and focal range, and the lens model (tag 0x0095).
QByteArray canonNote(uint16_t lensType, uint16_t longest, uint16_t shortest, uint16_t units)
{
    KsMemoryStream s;
    s.setByteOrder(1);
    const uint32_t settingsAt = kNoteAt + 30;
    const uint32_t modelAt = settingsAt + 52;
    s.putUInt16(2);
    s.putUInt16(0x0001);
    s.putUInt16(3);
    s.putUInt32(26);
    s.putUInt32(settingsAt);
    s.putUInt16(0x0095);
    s.putUInt16(2);
    s.putUInt32(8);
    s.putUInt32(modelAt);
    s.putUInt32(0);
    for (int i = 0; i < 26; ++i) {
        const uint16_t values[] = {lensType, longest, shortest, units};
        s.putUInt16(i >= 22 ? values[i - 22] : 0);
    }
    s.write("EF50mm\0\0", 8);
    return QByteArray(reinterpret_cast<const char*>(s.data()), int(s.size()));
}

KsMetadata& parsed(QByteArray bytes, KsMetadata& md)
{
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    KsTiffParser().parse(stream, md);
    return md;
}

} // namespace

TEST(MakernoteReader, notesWeDoNotReadAreKeptAsBytesWithoutErrors)
{
    struct Case
    {
        const char* what;
        QByteArray make;
        QByteArray note;
    };
    // Their first bytes, read as an entry count, promise tens of
    // thousands of entries.
    const QByteArray appleNote = QByteArray("Apple iOS\0\0\1MM", 14) + QByteArray(40, '\x11');
    const QByteArray fujiNote = QByteArray("FUJIFILM\x0c\0\0\0", 12) + QByteArray(40, '\x22');
    const QByteArray notAnIfd = QByteArray("XYZ\0\0\0", 6) + QByteArray(40, '\x41');
    const QList<Case> cases = {
        {"a make without a reader", "Apple", appleNote},
        {"another make without a reader", "FUJIFILM", fujiNote},
        {"a make we read, in a layout we do not", "Canon", notAnIfd},
        {"a Nikon header over bytes that are no directory", "NIKON CORPORATION",
         QByteArray("Nikon\0\2\0\0\0II*\0\x08\0\0\0", 18) + QByteArray(30, '\x7f')},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        parsed(tiffWithMakernote(c.make, c.note), md);
        EXPECT_TRUE(md.errors().isEmpty()) << c.what << ": " << md.errors().join("; ").toStdString();
        const KsMakernote& stored = md.makernote();
        EXPECT_EQ(stored.data, c.note) << c.what;
        EXPECT_EQ(stored.offset, uint64_t(kNoteAt)) << c.what;
        EXPECT_EQ(stored.byteOrder, 1) << c.what;
        EXPECT_EQ(stored.byteCount, uint32_t(c.note.size())) << c.what;
        EXPECT_FALSE(md.aux.LensID.isSet()) << c.what;
    }
}

TEST(MakernoteReader, canonCameraSettingsGiveLensTypeRangeAndModel)
{
    KsMetadata md;
    parsed(tiffWithMakernote("Canon", canonNote(137, 700, 240, 10)), md);
    EXPECT_TRUE(md.errors().isEmpty()) << md.errors().join("; ").toStdString();
    EXPECT_EQ(md.aux.LensID.valueOr(QString()), QStringLiteral("137"));
    ASSERT_TRUE(md.aux.LensInfo.isSet());
    EXPECT_FLOAT_EQ(md.aux.LensInfo.value.minFocal, 24.0f);
    EXPECT_FLOAT_EQ(md.aux.LensInfo.value.maxFocal, 70.0f);
    EXPECT_EQ(md.aux.LensModel.valueOr(QString()), QStringLiteral("EF50mm"));

    // Lens type 65535 (-1) and 0 name no lens; a focal range without
    // units is no range.
    for (uint16_t none : {uint16_t(0xFFFF), uint16_t(0)}) {
        KsMetadata other;
        parsed(tiffWithMakernote("Canon", canonNote(none, 55, 18, 0)), other);
        EXPECT_FALSE(other.aux.LensID.isSet()) << none;
        EXPECT_FALSE(other.aux.LensInfo.isSet()) << none;
    }
}
