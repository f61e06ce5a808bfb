// Maker notes inside a small TIFF built in memory: notes of makes without a
// reader of ours, or in layouts we do not read, are kept as bytes and not
// walked; the notes of the makes we read give their lens keys in the form
// of their maker's lens table, and the lens ranges, ISO speeds and white
// balance they carry, below the EXIF directory's own values.
#include "formats/lensdb/KsLensDB.h"
#include "formats/lensdb/KsLensIdentify.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/parsers/KsFileParsers.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsMemoryStream.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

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

// One directory entry: its value bytes (little-endian) go inline when they
// fit in four bytes, else after the directory.
struct Tag
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    QByteArray data;
};

QByteArray le16(uint16_t v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); }
QByteArray le32(uint32_t v) { return le16(uint16_t(v & 0xFFFF)) + le16(uint16_t(v >> 16)); }

Tag shorts(uint16_t tag, const QList<uint16_t>& values)
{
    QByteArray data;
    for (uint16_t v : values)
        data += le16(v);
    return {tag, 3, uint32_t(values.size()), data};
}

Tag longValue(uint16_t tag, uint32_t value) { return {tag, 4, 1, le32(value)}; }
Tag ascii(uint16_t tag, const QByteArray& text) { return {tag, 2, uint32_t(text.size() + 1), text + '\0'}; }
Tag undefinedBytes(uint16_t tag, const QByteArray& data) { return {tag, 7, uint32_t(data.size()), data}; }

// A little-endian directory that lies at offset `at` of the frame its
// offsets count in, its larger values right after it.
QByteArray directory(const QList<Tag>& tags, uint32_t at)
{
    QByteArray head = le16(uint16_t(tags.size()));
    QByteArray values;
    const uint32_t valuesAt = at + 2 + 12 * uint32_t(tags.size()) + 4;
    for (const Tag& t : tags) {
        head += le16(t.tag) + le16(t.type) + le32(t.count);
        if (t.data.size() <= 4) {
            head += t.data + QByteArray(4 - t.data.size(), '\0');
        } else {
            head += le32(valuesAt + uint32_t(values.size()));
            values += t.data;
        }
    }
    return head + le32(0) + values;
}

// The maker note's bytes for the absolute position at which it lies.
using NoteMaker = std::function<QByteArray(uint32_t noteAt)>;

// Little-endian TIFF: IFD0 with Make and the EXIF pointer, the EXIF
// directory with the given tags and, last, the maker note.
QByteArray tiffWith(const QByteArray& make, const QList<Tag>& exifTags, const NoteMaker& note)
{
    const uint32_t exifAt = 8 + uint32_t(directory({ascii(271, make), longValue(34665, 0)}, 8).size());
    auto exifDirectory = [&](const QByteArray& noteBytes) {
        return directory(QList<Tag>(exifTags) << undefinedBytes(37500, noteBytes), exifAt);
    };
    const QByteArray draft = note(0);
    const uint32_t noteAt = exifAt + uint32_t(exifDirectory(draft).size() - draft.size());
    return QByteArray("II*\0", 4) + le32(8) + directory({ascii(271, make), longValue(34665, exifAt)}, 8)
        + exifDirectory(note(noteAt));
}

// Notes by header: offsets count from the TIFF's start (no header), from
// the note's own start, or from the embedded TIFF header of a Nikon note.
NoteMaker plainNote(const QList<Tag>& tags)
{
    return [tags](uint32_t at) { return directory(tags, at); };
}

NoteMaker noteWithHeader(const QByteArray& header, const QList<Tag>& tags)
{
    return [header, tags](uint32_t) { return header + directory(tags, uint32_t(header.size())); };
}

NoteMaker parentBasedNoteWithHeader(const QByteArray& header, const QList<Tag>& tags)
{
    return [header, tags](uint32_t at) { return header + directory(tags, at + uint32_t(header.size())); };
}

NoteMaker nikonNote(const QList<Tag>& tags)
{
    return [tags](uint32_t) { return QByteArray("Nikon\0\2\0\0\0II*\0", 14) + le32(8) + directory(tags, 8); };
}

const QByteArray kOlympusHeader("OLYMPUS\0II\3\0", 12);

// An Olympus note whose equipment directory (tag 0x2010) holds the tags.
NoteMaker olympusNote(const QList<Tag>& equipment)
{
    return [equipment](uint32_t) {
        const uint32_t mainSize = uint32_t(directory({{0x2010, 13, 1, le32(0)}}, 12).size());
        const uint32_t equipmentAt = 12 + mainSize;
        return kOlympusHeader + directory({{0x2010, 13, 1, le32(equipmentAt)}}, 12)
            + directory(equipment, equipmentAt);
    };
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
        {"a Fujifilm header over bytes that are no directory", "FUJIFILM", fujiNote},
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

TEST(MakernoteReader, lensKeysAreKeysOfTheirMakersTable)
{
    // A known lens-type record through every maker-note reader that writes
    // a lens key, looked up in the table that identification chooses by
    // the make.
    QVector<uint16_t> canonSettings(26, 0);
    canonSettings[22] = 137;
    const QByteArray nikonLensData = QByteArray("0100\0\0", 6) + QByteArray("\x01\x58\x50\x50\x14\x14\x02", 7);
    struct Case
    {
        QByteArray make;
        NoteMaker note;
        const char* lens;
    };
    const QList<Case> cases = {
        {"Canon", plainNote({shorts(0x0001, canonSettings.toList())}), "Canon EF 85mm f/1.2L"},
        {"LEICA", noteWithHeader(QByteArray("LEICA\0\0\0", 8), {longValue(0x0310, 34u << 2)}),
         "Elmar-M 50mm f/2.8"},
        {"LEICA", noteWithHeader(QByteArray("LEICA\0\0\0", 8), {longValue(0x3405, 35u << 2 | 1)}),
         "Summilux-M 75mm f/1.4"},
        {"Minolta Co., Ltd.", plainNote({longValue(0x010C, 43)}), "Sony 35mm F1.4 G (SAL35F14G)"},
        {"SONY", parentBasedNoteWithHeader(QByteArray("SONY DSC \0\0\0", 12), {shorts(0xB027, {43})}),
         "Sony 35mm F1.4 G (SAL35F14G)"},
        {"NIKON CORPORATION", nikonNote({shorts(0x0083, {0}), undefinedBytes(0x0098, nikonLensData)}),
         "AF Nikkor 50mm f/1.8"},
        {"OLYMPUS IMAGING CORP.", olympusNote({{0x0201, 1, 6, QByteArray("\x00\x00\x16\x10\x00\x00", 6)}}),
         "Olympus M.Zuiko Digital 17mm F1.8"},
        {"OLYMPUS IMAGING CORP.", olympusNote({{0x0201, 1, 6, QByteArray("\x01\x00\x02\x10\x00\x00", 6)}}),
         "Sigma 19mm F2.8 EX DN"},
        {"PENTAX Corporation", noteWithHeader(QByteArray("PENTAX \0II", 10),
                                              {undefinedBytes(0x0207, QByteArray("\x03\x00\x00\x1c", 4))}),
         "smc PENTAX-F 35-70mm F3.5-4.5"},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        parsed(tiffWith(c.make, {}, c.note), md);
        EXPECT_TRUE(md.errors().isEmpty()) << c.make.constData() << ": " << md.errors().join("; ").toStdString();
        const KsLensDB& table = lensTableForMake(QString::fromLatin1(c.make));
        const QString key = table.lensKey(md.aux);
        QStringList names;
        for (const KsLensDB::Lens& row : table.lookup(key))
            names << row.name;
        EXPECT_TRUE(names.contains(QLatin1String(c.lens)))
            << c.make.constData() << ": key \"" << key.toStdString() << "\" gives \"" << names.join("; ").toStdString()
            << "\"";
    }
}

TEST(MakernoteReader, olympusEquipmentGivesLensRangeModelAndSerial)
{
    const QList<Tag> equipment = {{0x0201, 1, 6, QByteArray("\x00\x00\x16\x10\x00\x00", 6)},
                                  ascii(0x0202, "ABC123"),
                                  ascii(0x0203, "OLYMPUS M.17mm F1.8"),
                                  shorts(0x0205, {256}),
                                  shorts(0x0206, {512}),
                                  shorts(0x0207, {12}),
                                  shorts(0x0208, {40})};
    KsMetadata md;
    parsed(tiffWith("OLYMPUS IMAGING CORP.", {}, olympusNote(equipment)), md);
    EXPECT_EQ(md.aux.LensID.valueOr(QString()), QStringLiteral("0 16 10"));
    ASSERT_TRUE(md.aux.LensInfo.isSet());
    EXPECT_FLOAT_EQ(md.aux.LensInfo.value.minFocal, 12.0f);
    EXPECT_FLOAT_EQ(md.aux.LensInfo.value.maxFocal, 40.0f);
    EXPECT_NEAR(md.aux.LensInfo.value.wideFNumber, 1.4142f, 1e-4f);
    EXPECT_NEAR(md.aux.LensInfo.value.teleFNumber, 2.0f, 1e-4f);
    EXPECT_EQ(md.aux.Lens.valueOr(QString()), QStringLiteral("OLYMPUS M.17mm F1.8"));
    EXPECT_EQ(md.aux.LensModel.valueOr(QString()), QStringLiteral("OLYMPUS M.17mm F1.8"));
    EXPECT_EQ(md.aux.LensSerialNumber.valueOr(QString()), QStringLiteral("ABC123"));

    // The EXIF directory's lens model and range outrank the note's.
    const QByteArray spec = le32(17) + le32(1) + le32(17) + le32(1) + le32(18) + le32(10) + le32(18) + le32(10);
    KsMetadata withExif;
    parsed(tiffWith("OLYMPUS IMAGING CORP.", {{42034, 5, 4, spec}, ascii(42036, "OM 17mm")}, olympusNote(equipment)),
           withExif);
    EXPECT_EQ(withExif.aux.LensModel.valueOr(QString()), QStringLiteral("OM 17mm"));
    EXPECT_FLOAT_EQ(withExif.aux.LensInfo.valueOr({}).maxFocal, 17.0f);
}

TEST(MakernoteReader, isoSpeedFromTheMakerNoteBelowTheExifValue)
{
    QVector<uint16_t> canonSettings(26, 0);
    canonSettings[16] = 0x4000 | 800;
    QVector<uint16_t> oldCanonSettings(26, 0);
    oldCanonSettings[16] = 17;
    struct Case
    {
        const char* what;
        QByteArray make;
        QList<Tag> exif;
        NoteMaker note;
        int iso;
    };
    const QByteArray isoInfo = QByteArray("\x48\0\0\0\0\0\x48\0\0\0\0\0\0\0", 14);
    const QList<Case> cases = {
        {"Nikon ISO-info record alone", "NIKON CORPORATION", {}, nikonNote({undefinedBytes(0x0025, isoInfo)}), 200},
        {"Nikon third stop", "NIKON CORPORATION", {},
         nikonNote({undefinedBytes(0x0025, QByteArray("\x40", 1) + QByteArray(13, '\0'))}), 125},
        {"Nikon ISO tag over the record", "NIKON CORPORATION", {},
         nikonNote({shorts(0x0002, {0, 400}), undefinedBytes(0x0025, isoInfo)}), 400},
        {"Nikon EXIF value first", "NIKON CORPORATION", {shorts(34855, {1600})},
         nikonNote({undefinedBytes(0x0025, isoInfo)}), 1600},
        {"Canon camera settings", "Canon", {}, plainNote({shorts(0x0001, canonSettings.toList())}), 800},
        {"Canon older code", "Canon", {}, plainNote({shorts(0x0001, oldCanonSettings.toList())}), 100},
        {"Pentax third-stop code", "PENTAX Corporation", {},
         noteWithHeader(QByteArray("PENTAX \0II", 10), {shorts(0x0014, {14})}), 640},
        {"Pentax speed itself", "PENTAX Corporation", {},
         noteWithHeader(QByteArray("PENTAX \0II", 10), {shorts(0x0014, {400})}), 400},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        parsed(tiffWith(c.make, c.exif, c.note), md);
        EXPECT_TRUE(md.errors().isEmpty()) << c.what << ": " << md.errors().join("; ").toStdString();
        EXPECT_EQ(md.exif.ISOSpeedRatings.valueOr(KsMeta_exif::ISOInfo(0, 0, 0)).speed1, c.iso) << c.what;
    }
}

TEST(MakernoteReader, fujifilmWhiteBalanceBelowTheExifValue)
{
    auto fujiNote = [](uint16_t mode) {
        return NoteMaker([mode](uint32_t) {
            return QByteArray("FUJIFILM", 8) + le32(12) + directory({shorts(0x1002, {mode})}, 12);
        });
    };
    struct Case
    {
        const char* what;
        QList<Tag> exif;
        uint16_t mode;
        int whiteBalance;
    };
    const QList<Case> cases = {
        {"automatic", {}, 0, 0},
        {"automatic, white priority", {}, 1, 0},
        {"daylight preset", {}, 0x100, 1},
        {"colour temperature", {}, 0xFF0, 1},
        {"EXIF value first", {shorts(41987, {0})}, 0x100, 0},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        parsed(tiffWith("FUJIFILM", c.exif, fujiNote(c.mode)), md);
        EXPECT_TRUE(md.errors().isEmpty()) << c.what << ": " << md.errors().join("; ").toStdString();
        ASSERT_TRUE(md.exif.WhiteBalance.isSet()) << c.what;
        EXPECT_EQ(int(md.exif.WhiteBalance.value), c.whiteBalance) << c.what;
    }
}

// The file-information report of a file of each make, loaded whole (lens
// identification included): the lens the Olympus note names, by its key or
// by its range, the ISO speed of a Nikon note and the white balance of a
// Fujifilm note.
TEST(MakernoteReader, reportShowsWhatTheNotesGive)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ksRegisterFileParsers();
    ksInstallLensIdentification();
    setLensDataFolder(dir.filePath(QStringLiteral("lenses")));
    unloadLensLists();
    const QByteArray isoInfo = QByteArray("\x48\0\0\0\0\0\x48\0\0\0\0\0\0\0", 14);
    struct Case
    {
        const char* what;
        QByteArray make;
        NoteMaker note;
        const char* label;
        const char* shown;
    };
    const QList<Case> cases = {
        {"Olympus lens in the table", "OLYMPUS IMAGING CORP.",
         olympusNote({{0x0201, 1, 6, QByteArray("\x00\x00\x16\x10\x00\x00", 6)}}), "Lens",
         "Olympus M.Zuiko Digital 17mm F1.8"},
        {"Olympus lens only the range names", "OLYMPUS IMAGING CORP.",
         olympusNote({{0x0201, 1, 6, QByteArray("\x00\x00\x77\x10\x00\x00", 6)},
                      shorts(0x0207, {12}),
                      shorts(0x0208, {40})}),
         "Lens", "12-40"},
        {"Nikon ISO", "NIKON CORPORATION", nikonNote({undefinedBytes(0x0025, isoInfo)}), "ISO", "200"},
        {"Fujifilm white balance", "FUJIFILM", [](uint32_t) {
             return QByteArray("FUJIFILM", 8) + le32(12) + directory({shorts(0x1002, {0x100})}, 12);
         },
         "White balance", "Manual"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("file%1.tif").arg(++n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tiffWith(c.make, {}, c.note));
        file.close();
        KsMetadata md;
        md.load(path, 0);
        const QString page = md.reportHtml();
        const QString key = QLatin1String(c.label) + QStringLiteral(": </p></td><td align=\"left\"><p>");
        const int at = page.indexOf(key);
        ASSERT_GE(at, 0) << c.what;
        const QString shown = page.mid(at + key.size(), page.indexOf(QStringLiteral("</p>"), at + key.size()) - at - key.size());
        EXPECT_TRUE(shown.contains(QLatin1String(c.shown))) << c.what << ": " << shown.toStdString();
    }
    setLensDataFolder(QString());
}
