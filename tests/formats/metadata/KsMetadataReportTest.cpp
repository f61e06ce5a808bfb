/*
 * Checks the HTML page that KsMetadata::reportHtml builds from a record, then the behaviour of
 * load under concurrency. The report tests fill records by hand, without any file, and pick single
 * cells out of the page with summaryValue. The last test runs eight loading threads against one
 * that keeps rewriting the sidecar, and looks for records that mix two sidecar versions. It
 * switches on the process-wide shadow XMP setting and has to switch it off after all threads have
 * ended.
 */
#include "MetadataLoadFixtures.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Looks for the label together with the exact markup between label and value, then returns the
// text up to the next closing paragraph tag. "<no row>" keeps a missing row apart from an empty
// cell. The helper depends on the table markup and must follow it when that changes.
QString summaryValue(const QString& page, const QString& label)
{
    const QString key = label + QStringLiteral(": </p></td><td align=\"left\"><p>");
    const int at = page.indexOf(key);
    if (at < 0)
        return QStringLiteral("<no row>");
    const int from = at + key.size();
    return page.mid(from, page.indexOf(QStringLiteral("</p>"), from) - from);
}

TEST(MetadataReport, SummaryValues)
{
    KsMetadata m;
    m.output.formatKey = "JPEG";
    m.output.fileName = "a.jpg";
    m.output.path = "/nowhere/at/all/a.jpg";
    QString page = m.reportHtml();
    for (const char* label : {"Model", "Lens", "Shutter speed", "Aperture", "ISO", "Shot date"})
        EXPECT_EQ(summaryValue(page, label), "---") << label;
    // An unknown file date gives an empty cell, not the dashes of the other rows, and without an
    // image size there is no Width row at all.
    EXPECT_EQ(summaryValue(page, "File date"), "");
    EXPECT_EQ(summaryValue(page, "ICC profile"), "---");
    EXPECT_EQ(summaryValue(page, "Width"), "<no row>");
    EXPECT_TRUE(page.endsWith("</table><br>\n\n</body>"));
    EXPECT_TRUE(page.contains("metadata.css"));

    // 1/8000 and 0.25 have whole reciprocals and print as fractions. 0.3 would be 1/3.33 and
    // prints as a decimal, as does 30. Zero has no reciprocal and must still print.
    const std::pair<float, const char*> speeds[] = {
        {1.0f / 8000, "1/8000 sec"}, {0.25f, "1/4 sec"}, {0.3f, "0.3 sec"}, {30, "30.0 sec"}, {0, "0.0 sec"}};
    for (const auto& [t, text] : speeds) {
        m.exif.ExposureTime.set(t, 0);
        EXPECT_EQ(summaryValue(m.reportHtml(), "Shutter speed"), text);
    }

    // The ICC row belongs to the JPEG page above; for the raw format it has to vanish, even though
    // no profile is set in either case.
    m.output.formatKey = "NEF";
    m.aux.LensCandidates.set({"18-55", "18-105"}, 0);
    m.tiff.ImageWidth.set(6000, 0);
    m.tiff.ImageLength.set(4000, 0);
    // Orientation 6 is a quarter turn, so the stored 6000 x 4000 is reported as 4000 wide and 6000
    // high.
    m.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 0);
    m.exif.FNumber.set(5.6f, 0);
    page = m.reportHtml();
    EXPECT_EQ(summaryValue(page, "Lens"), "18-55 (ambiguous)");
    EXPECT_EQ(summaryValue(page, "Width"), "4000 px");
    EXPECT_EQ(summaryValue(page, "Height"), "6000 px");
    EXPECT_EQ(summaryValue(page, "Aperture"), "5.6");
    EXPECT_EQ(summaryValue(page, "ICC profile"), "<no row>");
    // Both candidates are still stored; the flag alone removes the "(ambiguous)" mark from the
    // first.
    m.aux.LensUserResolved.set(true, 0);
    EXPECT_EQ(summaryValue(m.reportHtml(), "Lens"), "18-55");
}

TEST(MetadataReport, ValuesFromTheFileAreEscapedAndTheTrailerShown)
{
    KsMetadata m;
    // File name, model and error text each carry markup characters, so every one of these routes
    // into the page has to escape them.
    m.output.fileName = "<b>x</b>.nef";
    m.output.formatKey = "NEF";
    m.tiff.Model.set("<script>alert(1)</script>", 0);
    m.addError("tag <7> & more");
    KsMakernote note;
    note.data = "abc";
    note.byteCount = 3;
    note.offset = 1234;
    // Byte order 0 is reported as "Big endian" below.
    note.byteOrder = 0;
    m.setMakernote(note);
    const QString page = m.reportHtml();
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("<b>x"));
    EXPECT_TRUE(page.contains("&lt;script&gt;"));
    EXPECT_TRUE(page.contains("tag &lt;7&gt; &amp; more"));
    EXPECT_EQ(summaryValue(page, "Orig. stream offset"), "1234");
    EXPECT_EQ(summaryValue(page, "Orig. stream byte order"), "Big endian");
    EXPECT_EQ(summaryValue(page, "Size"), "3 bytes");
    EXPECT_EQ(summaryValue(page, "From sidecar"), "No");
    EXPECT_LT(page.indexOf("Original makernote"), page.indexOf("Error messages"));

    // The rich-text view shows the text, not markup.
    QTextDocument document;
    document.setHtml(page);
    // The view decodes the entities, so the original text must come back exactly. Escaping twice
    // would leave "&lt;" visible here.
    EXPECT_TRUE(document.toPlainText().contains("<script>alert(1)</script>"));
}

// Many threads load records while another rewrites the sidecar that the
// loads merge and synchronise: every record is whole, one sidecar version.
TEST(MetadataLoadConcurrency, ParallelLoadsWhileASidecarIsRewritten)
{
    registerFakeParser();
    ksSetShadowXmp(true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString raw = dir.path() + "/P.nef";
    const QString sidecar = dir.path() + "/P.xmp";
    writeFakeFile(raw, "KSFAKE raw\nCity=Rome\nModel=Z\n", fixtureTime());
    // City and Headline get the same number, so a record that mixes two versions gives itself away
    // by two different numbers.
    auto writeVersion = [&](int n) {
        KsXMP x;
        x.setString(kXmpNsPhotoshop, "City", QString::number(n));
        x.setString(kXmpNsPhotoshop, "Headline", QString::number(n));
        x.setString(kXmpNsSv, "Exposure", QString::number(n));
        x.writeFile(sidecar, true);
    };
    // The sidecar has to exist before the threads start, so that the first loads have something to
    // merge.
    writeVersion(0);

    const int threads = 8;
    const int loadsPerThread = 125;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> failed{0};
    std::thread writer([&] {
        // Another program: it takes no lock, and a write that loses a race
        // with the synchronisation's own rewrite is simply tried again.
        for (int n = 1; !done.load(); ++n) {
            try {
                writeVersion(n);
            } catch (const KsEx&) {
            }
        }
    });
    std::vector<std::thread> loaders;
    for (int t = 0; t < threads; ++t) {
        loaders.emplace_back([&] {
            for (int i = 0; i < loadsPerThread; ++i) {
                // An exception that escaped a thread function would end the whole process, so
                // failures are counted here and checked after the join.
                try {
                    KsMetadata m;
                    // Odd rounds read the settings only, even rounds do a full load, so both paths
                    // meet the writer.
                    m.load(raw, i % 2 ? KsMetadata::SettingsOnly : 0);
                    // One sidecar version, or (while a replace has the
                    // sidecar briefly away) none at all.
                    const QString city = m.photoshop.City.valueOr("?");
                    const QString noSidecar = i % 2 ? "?" : "Rome";
                    // With a headline, City must equal it: "7" and "7" is whole, "8" and "7" is
                    // torn. Without one no sidecar was seen, and City must be the raw file's
                    // "Rome" after a full load or unset, hence "?", after a settings-only one.
                    if (m.photoshop.Headline.isSet() ? city != m.photoshop.Headline.value : city != noSidecar)
                        ++torn;
                    // Model comes from the raw file, so it can be expected in full loads alone.
                    if (i % 2 == 0 && m.tiff.Model.valueOr(QString()) != "Z")
                        ++torn;
                } catch (...) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& loader : loaders)
        loader.join();
    // The flag is set after the loaders have finished, so the writer stays busy during all their
    // loads. It is joined before the setting changes back and the directory is removed.
    done = true;
    writer.join();
    ksSetShadowXmp(false);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

} // namespace
