#pragma once

#include "formats/imageio/KsFileWriter.h"
#include "color/KsColorProfile.h"

#include <QByteArray>
#include <QCoreApplication>

class KsMakernote;
class KsOutputSettings;

// Renders an image into a JPEG file through libjpeg-turbo: the output
// profile's colour conversion (grey or RGB), chroma halved horizontally
// below quality 96, the resolution as JFIF density, the ICC profile in
// APP2 "ICC_PROFILE" chunks and the camera metadata XMP cannot carry: the
// source's Exif segment when it holds a maker note (upright, of the
// output size, without its thumbnail), else the maker note in APP1
// "ORIGINAL_MAKERNOTE" chunks. The XMP is added by the caller afterwards.
// The image is rendered in bands of up to 128 output rows under its read
// lock; the bands are compressed on several threads, one restart interval
// each.
// On any failure the partly written file is removed.
class KsJPEGWriter : public KsFileWriter
{
    Q_DECLARE_TR_FUNCTIONS(KsJPEGWriter)

public:
    // Where the segment writers put their markers: the compressor while a
    // file is written.
    class MarkerSink
    {
    public:
        virtual ~MarkerSink();
        // One marker with its data (at most 65533 bytes); the length word
        // in front is written by the library.
        virtual void writeMarker(int code, const QByteArray& data) = 0;
    };

    // Largest chunk of an ICC profile in one APP2 segment, and of a
    // serialised maker note in one APP1 segment.
    static constexpr int ProfileChunkBytes = 65486;
    static constexpr int MakernoteChunkBytes = 65457;

    KsFileWriterRef clone() const override;
    QString name() const override;
    QString filter() const override;
    QString defaultExtension() const override;
    void write(KsImageCore& image, const QString& path, KsMetadata& output, KsStatus* status) override;

    // Nothing for a null or invalid profile.
    static void writeProfileSegments(const KsColorProfileRef& profile, MarkerSink& sink);
    // Nothing for a maker note without data.
    static void writeMakernoteSegments(const KsMakernote& makernote, MarkerSink& sink);
    // The camera metadata of a full-metadata output: the Exif segment or
    // the maker-note segments, as the output settings allow.
    static void writeCameraMetadata(const KsMetadata& output, int width, int height, MarkerSink& sink);

    // Builds the colour conversion that the next write with these settings
    // uses, for a caller with time to spare before it writes (while the
    // image develops): its set-up then leaves the write's path. One
    // conversion is held, until a write with the same profile and kind
    // (grey or RGB) takes it; a failure here is left for the write to
    // report.
    static void prepareConversion(const KsOutputSettings& settings);
    // Renders and compresses, ahead of the write, the next band of the
    // output (with the settings the write will have) whose rows the
    // image's top stage has made, for a caller that waits for the image to
    // develop; the next write of the same image, layer and settings takes
    // the bands, any other write drops them. False when no band was made.
    // Never throws: the write makes a band that failed here, and reports
    // why it cannot.
    static bool compressAhead(KsImageCore& image, const KsOutputSettings& settings);
    // Drops the bands compressed ahead.
    static void dropAhead();
};

// "jpg", "jpeg" and "jpe" in any letter case.
bool ksIsJpegSuffix(const QString& suffix);
