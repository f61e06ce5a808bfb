// Every sample file through the whole metadata load with the real parsers
// and lens identification, its file-information page rendered; and the
// samples that come with an .xmp sidecar, loaded beside it.
#include "SampleTestSupport.h"

#include "core/KsEx.h"
#include "core/KsHtmlPage.h"
#include "formats/lensdb/KsLensIdentify.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// The value cell of a summary row as the page holds it.
QString rowValue(const QString& page, const QString& label)
{
    const QString key = label + QStringLiteral(": </p></td><td align=\"left\"><p>");
    const int at = page.indexOf(key);
    if (at < 0)
        return QStringLiteral("<no row>");
    const int from = at + key.size();
    return page.mid(from, page.indexOf(QStringLiteral("</p>"), from) - from);
}

// The tags the page builders write; anything else came from a value that
// was not escaped.
QSet<QString> pageTags(const QString& page)
{
    QSet<QString> tags;
    static const QRegularExpression tag(QStringLiteral("<\\s*/?\\s*([A-Za-z!][A-Za-z0-9]*)"));
    auto it = tag.globalMatch(page);
    while (it.hasNext())
        tags.insert(it.next().captured(1).toLower());
    return tags;
}

// The page renders, holds the summary rows with the record's values
// escaped, and shows those values as text.
void expectSoundReport(const KsMetadata& md, const std::string& what)
{
    const QString page = md.reportHtml();
    static const QSet<QString> builderTags = {QStringLiteral("head"), QStringLiteral("title"),
                                              QStringLiteral("link"), QStringLiteral("body"),
                                              QStringLiteral("table"), QStringLiteral("tr"),
                                              QStringLiteral("td"),   QStringLiteral("p"),
                                              QStringLiteral("span"), QStringLiteral("br")};
    const QSet<QString> stray = pageTags(page) - builderTags;
    EXPECT_TRUE(stray.isEmpty()) << what << ": stray tag " << stray.values().value(0).toStdString();

    EXPECT_EQ(rowValue(page, QStringLiteral("Name")), ksHtmlEscape(md.output.fileName)) << what;
    EXPECT_EQ(rowValue(page, QStringLiteral("Format")), ksHtmlEscape(md.output.formatKey)) << what;
    EXPECT_EQ(rowValue(page, QStringLiteral("Model")), ksHtmlEscape(md.tiff.Model.valueOr(QStringLiteral("---"))))
        << what;
    for (const char* label : {"Folder", "Shot date", "File date", "Lens", "Shutter speed", "Aperture", "ISO"})
        EXPECT_NE(rowValue(page, QLatin1String(label)), QStringLiteral("<no row>")) << what << ": " << label;
    for (const QString& error : md.errors())
        EXPECT_TRUE(page.contains(ksHtmlEscape(error))) << what << ": " << error.toStdString();

    QTextDocument document;
    document.setHtml(page);
    const QString text = document.toPlainText();
    EXPECT_TRUE(text.contains(md.output.fileName)) << what;
    if (md.tiff.Model.isSet()) {
        EXPECT_TRUE(text.contains(md.tiff.Model.value.simplified())) << what;
    }
}

class SampleMetadataLoad : public SampleFileTest
{
protected:
    void TearDown() override
    {
        ksSetDngSidecars(false);
        SampleFileTest::TearDown();
    }
};

// Every item of every schema of the record.
bool allPrioritiesZero(KsMetadata& md, std::string& first)
{
    for (KsMetaBase* schema : QList<KsMetaBase*>{&md.aux, &md.dc, &md.exif, &md.gps, &md.iptcCore, &md.photoshop,
                                                 &md.tiff, &md.xmpBasic, &md.xmpRights}) {
        for (int i = 0; i < schema->itemCount(); ++i) {
            if (schema->item(i)->priority() != 0) {
                first = schema->name().toStdString() + " item " + std::to_string(i);
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST_F(SampleMetadataLoad, everySampleLoadsAndItsReportRenders)
{
    QDirIterator it(samples(), QDir::Files, QDirIterator::Subdirectories);
    int loaded = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string what = path.mid(samples().size() + 1).toStdString();
        KsMetadata md;
        try {
            md.load(path, 0);
        } catch (const KsEx& e) {
            // A file the parser refuses names itself; the record still reports.
            EXPECT_FALSE(e.message().isEmpty()) << what;
            expectSoundReport(md, what);
            continue;
        }
        if (md.output.formatKey.isEmpty()) {
            // Sidecars, profiles, notes and containers without a parser.
            EXPECT_TRUE(md.errors().contains(QStringLiteral("Unknown file format"))) << what;
            EXPECT_FALSE(path.contains(QLatin1String("/jpeg/"))) << what << " was not recognised";
        } else {
            ++loaded;
            std::string item;
            EXPECT_TRUE(allPrioritiesZero(md, item)) << what << ": " << item;
            EXPECT_FALSE(md.aux.LensCandidates.valueOr(QList<QString>()).isEmpty()) << what;
        }
        expectSoundReport(md, what);
    }
    EXPECT_GT(loaded, 0);
}

namespace {

// A sample and the sidecar that came with it, copied side by side under
// one base name into a folder whose name and file names hold markup, with
// chosen modification dates.
struct SidecarPair
{
    QString image;
    QString sidecar;
};

class SidecarPairFolder
{
public:
    SidecarPairFolder(const SidecarPair& pair, int sidecarSecondsAfterImage)
    {
        m_folder = m_dir.path() + QStringLiteral("/<b>photos & \"raws\"</b>");
        QDir().mkpath(m_folder);
        const QString suffix = pair.image.section(QLatin1Char('.'), -1);
        imagePath = m_folder + QStringLiteral("/IMG<1>&.") + suffix;
        sidecarPath = m_folder + QStringLiteral("/IMG<1>&.xmp");
        copy(pair.image, imagePath, imageDate);
        copy(pair.sidecar, sidecarPath, imageDate.addSecs(sidecarSecondsAfterImage));
    }

    QString imagePath;
    QString sidecarPath;
    const QDateTime imageDate = QDateTime(QDate(2020, 5, 1), QTime(12, 0), Qt::UTC);

private:
    static void copy(const QString& sample, const QString& target, const QDateTime& modified)
    {
        ASSERT_TRUE(QFile::copy(samples() + QLatin1Char('/') + sample, target)) << target.toStdString();
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << target.toStdString();
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime)) << target.toStdString();
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

const SidecarPair kCanon6dDng = {QStringLiteral("raw/Canon/EOS_6D_reduced_linear.dng"),
                                 QStringLiteral("xmp/photoprism-canon_eos_6d.xmp")};
const SidecarPair kCanon600dJpeg = {QStringLiteral("jpeg/Canon_600D_IMG_5910_with_sidecar.jpg"),
                                    QStringLiteral("xmp/exifr-IMG_5910.xmp")};

} // namespace

// The DNG embeds Camera Raw's packet with the serial numbers in aux:
// properties; its sidecar, written by exiftool, lacks those and carries
// the EXIF values as exif: properties. Which packet the record ends with,
// and whose date its items carry, shows how the sidecar was merged.
TEST_F(SampleMetadataLoad, dngSidecarMergesByDateOnlyWithTheSetting)
{
    struct Case
    {
        bool dngSidecars;
        int sidecarSeconds;
        bool sidecarProperties; // exif:FNumber of the sidecar's packet present
        bool fileProperties;    // aux:LensSerialNumber of the file's packet present
        bool sidecarStamps;     // aux Lens carries the sidecar's date
    } cases[] = {
        {false, 60, false, true, false},
        {true, 60, true, false, true},
        {true, 0, true, false, true}, // equal dates: the sidecar counts as newer
        {true, -60, true, true, false},
    };
    for (const Case& c : cases) {
        const std::string what = "dng_sidecars " + std::to_string(c.dngSidecars) + ", sidecar "
            + std::to_string(c.sidecarSeconds) + " s after the image";
        SidecarPairFolder folder(kCanon6dDng, c.sidecarSeconds);
        ksSetDngSidecars(c.dngSidecars);
        KsMetadata md;
        md.load(folder.imagePath, 0);
        ASSERT_EQ(md.output.formatKey, QStringLiteral("DNG")) << what;

        EXPECT_EQ(md.xmp().hasProperty(kXmpNsExif, "FNumber"), c.sidecarProperties) << what;
        EXPECT_EQ(md.xmp().hasProperty(kXmpNsAux, "LensSerialNumber"), c.fileProperties) << what;
        // A sidecar never clears aux values it leaves out.
        EXPECT_EQ(md.aux.SerialNumber.valueOr(QString()), QStringLiteral("033024001432")) << what;
        EXPECT_EQ(md.aux.SerialNumber.stamp(), folder.imageDate) << what;
        ASSERT_TRUE(md.aux.Lens.isSet()) << what;
        EXPECT_EQ(md.aux.Lens.stamp() == folder.imageDate.addSecs(c.sidecarSeconds), c.sidecarStamps) << what;
        EXPECT_EQ(md.aux.Lens.value, QStringLiteral("EF24-105mm f/4L IS USM")) << what;
        EXPECT_EQ(md.aux.LensCandidates.valueOr(QList<QString>()).value(0),
                  QStringLiteral("Canon EF 24-105mm f/4L IS USM"))
            << what;
        EXPECT_EQ(md.tiff.Model.valueOr(QString()), QStringLiteral("Canon EOS 6D")) << what;
        EXPECT_EQ(md.exif.ISOSpeedRatings.valueOr(KsMeta_exif::ISOInfo()).speed1, 1000) << what;
        EXPECT_EQ(md.photoshop.DateCreated.isSet(), true) << what;
        std::string item;
        EXPECT_TRUE(allPrioritiesZero(md, item)) << what << ": " << item;
        expectSoundReport(md, what);
    }
}

// A JPEG takes no sidecar; its own packet (the one its sidecar repeats)
// fills the descriptive schemas.
TEST_F(SampleMetadataLoad, jpegWithASidecarKeepsItsOwnPacket)
{
    SidecarPairFolder folder(kCanon600dJpeg, 60);
    KsMetadata md;
    md.load(folder.imagePath, 0);
    ASSERT_EQ(md.output.formatKey, QStringLiteral("JPEG"));
    EXPECT_EQ(md.tiff.Model.valueOr(QString()), QStringLiteral("Canon EOS 600D"));
    EXPECT_EQ(md.dc.title.valueOr(KsLangAlt()).defaultText(), QStringLiteral("Squirrel at berkely"));
    EXPECT_EQ(md.dc.creator.valueOr(QList<QString>()), QStringList{QStringLiteral("Patrik")});
    EXPECT_EQ(md.photoshop.City.valueOr(QString()), QStringLiteral("Berkeley"));
    EXPECT_FLOAT_EQ(md.xmpBasic.Rating.valueOr(0), 3.0f);
    EXPECT_EQ(md.aux.LensCandidates.valueOr(QList<QString>()),
              QStringList{QStringLiteral("Canon EF-S 15-85mm f/3.5-5.6 IS USM")});
    // Every item carries the image's date: nothing came from the sidecar.
    EXPECT_EQ(md.dc.title.stamp(), folder.imageDate);
    EXPECT_EQ(md.photoshop.City.stamp(), folder.imageDate);

    const QString page = md.reportHtml();
    EXPECT_EQ(rowValue(page, QStringLiteral("Name")), QStringLiteral("IMG&lt;1&gt;&amp;.jpg"));
    EXPECT_TRUE(rowValue(page, QStringLiteral("Folder")).endsWith(
        QStringLiteral("/&lt;b&gt;photos &amp; &quot;raws&quot;&lt;/b&gt;")))
        << rowValue(page, QStringLiteral("Folder")).toStdString();
    EXPECT_EQ(rowValue(page, QStringLiteral("Lens")), QStringLiteral("Canon EF-S 15-85mm f/3.5-5.6 IS USM"));
    expectSoundReport(md, "Canon 600D JPEG");
}

// Values that these files hold only in their maker notes, as
//   exiftool -G1 -ISO -WhiteBalance -LensType <file>
// names them: the white balance of the Fujifilm note (0, automatic; the
// EXIF directory has none), the ISO speed of the Nikon note (no EXIF ISO).
TEST_F(SampleMetadataLoad, makerNoteValuesWhereTheExifDirectoryHasNone)
{
    KsMetadata fuji;
    fuji.load(samples() + QStringLiteral("/jpeg/stripped/exiftool_FujiFilm.jpg"), 0);
    ASSERT_TRUE(fuji.exif.WhiteBalance.isSet());
    EXPECT_EQ(int(fuji.exif.WhiteBalance.value), 0);
    KsMetadata nikon;
    nikon.load(samples() + QStringLiteral("/jpeg/stripped/exiftool_NikonD70.jpg"), 0);
    EXPECT_EQ(nikon.exif.ISOSpeedRatings.valueOr(KsMeta_exif::ISOInfo(0, 0, 0)).speed1, 200);
}
