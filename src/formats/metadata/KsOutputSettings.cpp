/*
 * Stores the render settings as XMP properties, reads them back, and describes the image as an
 * editor label or as report rows. writeToXmp and readFromXmp mirror each other: a property name or
 * type changed in one must change in the other, or the value is lost on the way back.
 */
#include "formats/metadata/KsOutputSettings.h"

#include "core/KsPathUtils.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXMP.h"

KsOutputSettings::KsOutputSettings() = default;

// Writes all its properties, defaults included. The output suffix, the profile, its embedding flag
// and the bit depth are not among them, so after a read those keep what the object already had.
void KsOutputSettings::writeToXmp(const char* ns, KsXMP& xmp) const
{
    xmp.setString(ns, "outputFormat", formatKey);
    xmp.setString(ns, "outputName", outputName);
    xmp.setString(ns, "outputPath", outputPath);
    xmp.setString(ns, "outputTemplate", outputTemplate);
    xmp.setFloat(ns, "outputSizeFrac", sizeFraction);
    xmp.setInt(ns, "outputWidth", outputWidth);
    xmp.setInt(ns, "outputHeight", outputHeight);
    xmp.setInt(ns, "outputLevel", outputLevel);
    xmp.setInt(ns, "outputXRes", xResolution);
    xmp.setInt(ns, "outputYRes", yResolution);
    xmp.setInt(ns, "outputResUnit", resolutionUnit);
    xmp.setInt(ns, "outputCompression", compression);
    xmp.setInt(ns, "outputQuality", quality);
    xmp.setInt(ns, "outputMetadataFilter", metadataFilter);
    xmp.setBool(ns, "outputHasEditorSettings", embedSettings);
    xmp.setBool(ns, "outputInheritMakernote", inheritMakernote);
}

void KsOutputSettings::readFromXmp(const char* ns, const KsXMP& xmp)
{
    // This is the image's own format key, not a separate output field, so reading the property
    // replaces it.
    xmp.getString(ns, "outputFormat", formatKey);
    xmp.getString(ns, "outputName", outputName);
    xmp.getString(ns, "outputPath", outputPath);
    xmp.getString(ns, "outputTemplate", outputTemplate);
    // The getter delivers a double while the field is a float, hence the detour; a failed read
    // leaves the earlier fraction instead of the 0.0 set here.
    double fraction = 0.0;
    if (xmp.getFloat(ns, "outputSizeFrac", fraction))
        sizeFraction = float(fraction);
    xmp.getInt(ns, "outputWidth", outputWidth);
    xmp.getInt(ns, "outputHeight", outputHeight);
    xmp.getInt(ns, "outputLevel", outputLevel);
    xmp.getInt(ns, "outputXRes", xResolution);
    xmp.getInt(ns, "outputYRes", yResolution);
    xmp.getInt(ns, "outputResUnit", resolutionUnit);
    xmp.getInt(ns, "outputCompression", compression);
    xmp.getInt(ns, "outputQuality", quality);
    xmp.getInt(ns, "outputMetadataFilter", metadataFilter);
    xmp.getBool(ns, "outputHasEditorSettings", embedSettings);
    xmp.getBool(ns, "outputInheritMakernote", inheritMakernote);
}

// The copy number counts from 0, so copyNumber 1 turns "a.tif" into "a.tif (2)".
QString KsOutputSettings::formatLabel() const
{
    QString label = fileName;
    if (copyNumber != 0)
        label = QStringLiteral("%1 (%2)").arg(fileName).arg(copyNumber + 1);
    // Tested on the format key, with case respected, and put on last so that the mark stands in
    // front of the finished name.
    if (formatKey.startsWith(QLatin1String("PS:")))
        label.prepend(QLatin1String("[PS]"));
    return label;
}

// Gives rows without a table around them; the caller has to supply it.
QString KsOutputSettings::reportRows() const
{
    QString rows = ksReportHeadingRow(tr("File"));
    rows += ksReportRow(tr("Name"), fileName);
    rows += ksReportRow(tr("Folder"), ksParentPath(path));
    rows += ksReportRow(tr("Format"), formatKey);
    if (!variant.isEmpty())
        rows += ksReportRow(tr("Variant"), variant);
    return rows;
}
