/*
 * Lets loading tests describe a photo in a few lines of text. detect picks the format from the
 * first bytes; parse cuts off the XMP packet and hands each remaining "Name=value" line to store,
 * which fills the matching field of the record. The free functions write such files, or XMP files,
 * and then set their modification time, so tests can order files by age without waiting.
 */
#include "MetadataLoadFixtures.h"

#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsByteStream.h"
#include "numerics/KsXMP.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const int kPriority = 5;

class FakeParser : public KsFileParser
{
public:
    QList<KsFileFormat> formats() const override
    {
        return {record("nef"), record("dng"), record("jpg")};
    }

    QList<KsFileFormat> detect(KsByteStream& stream) override
    {
        // The longest signature, "KSFAKE jpeg", has 11 characters, so 12 bytes are enough to tell
        // the three apart.
        const QByteArray head = readAll(stream).left(12);
        if (head.startsWith("KSFAKE raw"))
            return {record("nef")};
        if (head.startsWith("KSFAKE dng"))
            return {record("dng")};
        if (head.startsWith("KSFAKE jpeg"))
            return {record("jpg")};
        return {};
    }

    void parse(KsByteStream& stream, KsMetadata& m) override
    {
        const QByteArray all = readAll(stream);
        // The marker counts only at the start of a line after the first. The packet begins right
        // behind its 5 characters, so a line break after the colon belongs to the packet.
        const int xmpAt = all.indexOf("\nXMP:");
        // Only the part before the marker is split into fields; otherwise the "=" of XML
        // attributes would be taken for fields.
        const QByteArray fields = xmpAt < 0 ? all : all.left(xmpAt);
        if (xmpAt >= 0)
            m.setXmpPackets(all.mid(xmpAt + 5), QByteArray(), QByteArray());
        for (const QByteArray& line : fields.split('\n')) {
            // Splits at the first "=", so "Headline=a=b" stores "a=b". The signature line has no
            // "=" and is passed over.
            const int eq = line.indexOf('=');
            if (eq > 0)
                store(m, QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
    }

private:
    // Takes the program's own record for the suffix, so the fake formats behave like the real
    // ones; an unknown suffix gives a default record.
    static KsFileFormat record(const QString& suffix)
    {
        for (const KsFileFormat& f : allFileFormats())
            if (f.suffix == suffix)
                return f;
        return KsFileFormat();
    }

    // Reads size() bytes from the current position, so the stream has to stand at its start.
    static QByteArray readAll(KsByteStream& stream)
    {
        QByteArray bytes(int(stream.size()), '\0');
        if (!bytes.isEmpty())
            stream.read(bytes.data(), uint32_t(bytes.size()));
        return bytes;
    }

    // "2,1,1.5" gives three values. A part that is no number becomes 0, so an empty text gives a
    // single 0, not an empty list.
    static QList<float> floats(const QString& text)
    {
        QList<float> values;
        for (const QString& part : text.split(QLatin1Char(',')))
            values.append(part.toFloat());
        return values;
    }

    // Names not listed here are ignored without an error, so a misspelt one in a test file simply
    // leaves its field unset.
    static void store(KsMetadata& m, const QString& key, const QString& v)
    {
        if (key == "Orientation")
            m.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(v.toInt()), kPriority);
        else if (key == "ImageWidth")
            m.tiff.ImageWidth.set(v.toInt(), kPriority);
        else if (key == "ImageLength")
            m.tiff.ImageLength.set(v.toInt(), kPriority);
        else if (key == "Model")
            m.tiff.Model.set(v, kPriority);
        else if (key == "ApertureValue")
            m.exif.ApertureValue.set(v.toFloat(), kPriority);
        else if (key == "ShutterSpeedValue")
            m.exif.ShutterSpeedValue.set(v.toFloat(), kPriority);
        else if (key == "FNumber")
            m.exif.FNumber.set(v.toFloat(), kPriority);
        else if (key == "ExposureTime")
            m.exif.ExposureTime.set(v.toFloat(), kPriority);
        else if (key == "LightSource")
            m.exif.LightSource.set(KsMeta_exif::LightSourceEnum(v.toInt()), kPriority);
        else if (key == "WBLevels")
            m.aux.WBLevels.set(floats(v), kPriority);
        else if (key == "Headline")
            m.photoshop.Headline.set(v, kPriority);
        else if (key == "City")
            m.photoshop.City.set(v, kPriority);
        else if (key == "Exif") {
            KsJpegSegment segment;
            segment.data = v.toUtf8();
            m.setExifSegment(segment);
        } else if (key == "Makernote") {
            KsMakernote note;
            note.data = v.toUtf8();
            note.byteCount = uint32_t(note.data.size());
            m.setMakernote(note);
        } else if (key == "IfdWidths") {
            // "IfdWidths=6000,160" adds two IFDs in that order, 6000 x 3000 and 160 x 80; the
            // height is half the width, rounded down.
            for (const QString& part : v.split(QLatin1Char(','))) {
                auto* ifd = new KsMeta_tiff;
                ifd->ImageWidth.set(part.toInt(), kPriority);
                ifd->ImageLength.set(part.toInt() / 2, kPriority);
                m.addIfd(ifd);
            }
        } else if (key == "Error")
            m.addError(v);
    }
};

} // namespace

void registerFakeParser()
{
    ksRegisterFileParser(QStringLiteral("fake"), [] { return new FakeParser; });
}

void setModified(const QString& path, const QDateTime& modified)
{
    // ReadWrite keeps the content, where WriteOnly alone would truncate it. A failed ASSERT ends
    // only this function; the caller goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime)) << path.toStdString();
}

void writeFakeFile(const QString& path, const QString& text, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
    // Closed before the time is set, since bytes flushed later would move it to the present.
    file.close();
    setModified(path, modified);
}

void writeXmpFile(const QString& path, const KsXMP& xmp, const QDateTime& modified)
{
    xmp.writeFile(path, false);
    setModified(path, modified);
}

// A missing file and an empty one look the same to the caller.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QDateTime fixtureTime(int seconds)
{
    // UTC keeps the moment the same in any time zone: 60 gives 12:01:00, and a negative number an
    // earlier time.
    return QDateTime(QDate(2021, 6, 1), QTime(12, 0, 0), Qt::UTC).addSecs(seconds);
}
