// The file-information page of a metadata record. Every value from the
// file is escaped by the row builders; the error messages here too.

#include "formats/metadata/KsMetadata.h"

#include "core/KsHtmlPage.h"
#include "core/KsPathUtils.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsReportRows.h"
#include "io/KsFileUtils.h"

namespace {

// Stands in for a value the record does not hold, so that its row still appears.
const QString kNone = QStringLiteral("---");

QString shutterSpeedText(const KsItem<float>& exposure)
{
    return exposure.isSet() ? KsMeta_exif::exposureTimeText(exposure.value) : kNone;
}

// Names the first candidate, and marks it when the choice is still open. With candidates "A" and
// "B" and no user decision the text is "A (ambiguous)"; with "A" alone, or once the user has
// decided, it is just "A".
QString lensText(const KsMeta_aux& aux)
{
    const QStringList candidates = aux.LensCandidates.valueOr(QList<QString>());
    if (candidates.isEmpty())
        return kNone;
    // The user's decision is read as standing for the first entry, so whatever settles the lens
    // must put it at the front of the list.
    if (candidates.size() == 1 || aux.LensUserResolved.valueOr(false))
        return candidates.first();
    return candidates.first() + QStringLiteral(" (ambiguous)");
}

// The XMP creation date wins over Photoshop's, which is only looked at when the first is not set.
// Both become a QDateTime, so either goes through the same ksReportRow overload and is written in
// the same form.
QString shotDateRow(const KsMeta_xmp& xmpBasic, const KsMeta_photoshop& photoshop)
{
    const QString label = QStringLiteral("Shot date");
    if (xmpBasic.CreateDate.isSet())
        return ksReportRow(label, xmpBasic.CreateDate.value.toDateTime());
    if (photoshop.DateCreated.isSet())
        return ksReportRow(label, photoshop.DateCreated.value.toDateTime());
    return ksReportRow(label, kNone);
}

} // namespace

// Opens and closes the table itself; the summary, schema and trailer parts must return bare rows,
// or the markup would no longer nest.
QString KsMetadata::reportHtml() const
{
    QString body = QStringLiteral("<table class=\"LogHeadingBackground\" width=\"100%\">\n");
    body += ksReportHeadingRow(QStringLiteral("General"));
    body += reportSummaryRows();
    // The order of this list is the order of the sections on the page. The pointers refer to the
    // record's own members, so nothing here is owned or freed.
    for (const KsMetaBase* schema : QList<const KsMetaBase*>{&tiff, &dc, &exif, &aux, &gps, &iptcCore, &photoshop,
                                                             &xmpBasic, &xmpRights})
        body += schema->reportRows();
    body += reportTrailerRows();
    body += QStringLiteral("</table><br>\n\n");
    return ksHtmlPage(body, QStringLiteral("metadata.css"));
}

QString KsMetadata::reportSummaryRows() const
{
    QString rows = ksReportRow(QStringLiteral("Name"), output.fileName);
    rows += ksReportRow(QStringLiteral("Folder"), ksParentPath(output.path));
    rows += ksReportRow(QStringLiteral("Format"), output.formatKey);
    // Unlike the other missing values, an empty variant drops its row instead of showing dashes.
    if (!output.variant.isEmpty())
        rows += ksReportRow(QStringLiteral("Variant"), output.variant);
    rows += shotDateRow(xmpBasic, photoshop);
    rows += ksReportRow(QStringLiteral("File date"), ksFileCreated(output.path));
    rows += ksReportRow(QStringLiteral("Model"), tiff.Model.valueOr(kNone));
    rows += ksReportRow(QStringLiteral("Lens"), lensText(aux));
    rows += ksReportRow(QStringLiteral("Shutter speed"), shutterSpeedText(exif.ExposureTime));
    // The choice is between whole rows, so that a set value reaches the overload for its own type
    // while the placeholder goes to the text one. The ISO row does the same.
    rows += exif.FNumber.isSet() ? ksReportRow(QStringLiteral("Aperture"), exif.FNumber.value)
                                 : ksReportRow(QStringLiteral("Aperture"), kNone);
    rows += exif.ISOSpeedRatings.isSet() ? ksReportRow(QStringLiteral("ISO"), exif.ISOSpeedRatings.value.speed1)
                                         : ksReportRow(QStringLiteral("ISO"), kNone);
    // Width and height come as a pair: with only one of the two tags set, neither row is written.
    if (tiff.ImageWidth.isSet() && tiff.ImageLength.isSet()) {
        int width = 0;
        int height = 0;
        orientedSize(width, height);
        rows += ksReportRow(QStringLiteral("Width"), QStringLiteral("%1 px").arg(width));
        rows += ksReportRow(QStringLiteral("Height"), QStringLiteral("%1 px").arg(height));
    }
    if (!isRawFormat(output.formatKey)) {
        // The profile query only fills the record's cache.
        const KsColorProfileRef nullProfile = KsColorProfile::nullProfile();
        const KsColorProfileRef profile = const_cast<KsMetadata*>(this)->colorProfile(nullProfile);
        // Getting back the very object that was passed in counts as having no profile, just as a
        // null reference does. The comparison is by address, and description() is only called when
        // both tests have failed.
        const bool none = profile.isNull() || profile.get() == nullProfile.get();
        rows += ksReportRow(QStringLiteral("ICC profile"), none ? kNone : profile->description());
    }
    return rows;
}

// Returns an empty string when there is no makernote, no further IFD and no error, so the caller
// can append the result without a test.
QString KsMetadata::reportTrailerRows() const
{
    QString rows;
    if (m_makernote.hasData()) {
        rows += ksReportHeadingRow(QStringLiteral("Original makernote"));
        rows += ksReportRow(QStringLiteral("Orig. stream offset"), QString::number(m_makernote.offset));
        // Only the value 1 reads as little endian; any other value is shown as big endian.
        rows += ksReportRow(QStringLiteral("Orig. stream byte order"),
                            m_makernote.byteOrder == 1 ? QStringLiteral("Little endian")
                                                       : QStringLiteral("Big endian"));
        rows += ksReportRow(QStringLiteral("Size"), QStringLiteral("%1 bytes").arg(m_makernote.byteCount));
        rows += ksReportRow(QStringLiteral("From sidecar"),
                            m_makernote.isMerged ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    for (const KsMeta_tiff* ifd : m_ifds)
        rows += ifd->reportRows();
    if (!m_errors.isEmpty()) {
        // Written out here because this heading uses the LogText class, while ksReportHeadingRow
        // sets LogTextBold.
        rows += QStringLiteral("<tr class=\"HeadingBackground\"><td colspan=2 align=\"left\">")
            + QStringLiteral("<span class=\"LogText\">%1</span>").arg(QStringLiteral("Error messages"))
            + QStringLiteral("</td></tr>\n");
        // A message has no label, so its row cannot come from ksReportRow and needs its own
        // ksHtmlEscape call. Without it a "<" in a message would be read as markup.
        for (const QString& message : m_errors)
            rows += QStringLiteral("<tr align=\"left\" class=\"LogText\">")
                + QStringLiteral("<td align=\"left\" width=\"100%\"><p>") + ksHtmlEscape(message)
                + QStringLiteral("</p></td></tr>\n\n");
    }
    return rows;
}
