/*
 * Decodes a JPEG file row by row through libjpeg, holding the file and the decoder in one State
 * object. open creates the decoder, reads the header, settles the output colour space and starts
 * decompression, in that order; readScanline then delivers rows until the last, and close ends the
 * work. A failure in open or while decoding a row frees the State and sets m_failed, which close
 * still reports afterwards.
 */
#include "formats/imageio/KsJPEGReader.h"

#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "formats/imageio/KsJpegErrorManager.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "pixel/KsJpegCodec.h"

#include <QFile>

#include <cerrno>
#include <cstring>

struct KsJPEGReader::State
{
    jpeg_decompress_struct cinfo;
    KsJpegErrorManager error;
    FILE* file = nullptr;
    JSAMPROW row = nullptr;
    bool created = false;
    bool started = false;
    int rowBytes = 0;

    ~State()
    {
        // cinfo is uninitialised until jpeg_create_decompress has returned, so it may be destroyed
        // only when created is set.
        if (created)
            jpeg_destroy_decompress(&cinfo);
        if (file)
            fclose(file);
    }
};

KsJPEGReader::KsJPEGReader() = default;

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
KsJPEGReader::~KsJPEGReader() = default;

KsFileReaderRef KsJPEGReader::clone() const { return KsFileReaderRef(new KsJPEGReader); }

QString KsJPEGReader::name() const { return QStringLiteral("JPEG reader"); }

QString KsJPEGReader::filter() const { return QStringLiteral("JPEG (*.jpg *.jpeg *.jpe)"); }

QString KsJPEGReader::extension(int i) const
{
    // The list must agree with extensionCount in the header. An index outside 0 to 2 gives a null
    // string.
    static const char* const extensions[] = {"jpg", "jpeg", "jpe"};
    return i >= 0 && i < 3 ? QString::fromLatin1(extensions[i]) : QString();
}

void KsJPEGReader::open(const QString& path, KsScanlineFormat& format, KsStatus* status)
{
    (void)status;
    // Frees whatever an earlier open left, so one reader can be used for several files in turn.
    release();
    m_failed = false;
    FILE* file = fopen(QFile::encodeName(path).constData(), "rb");
    if (!file) {
        // Saved at once, since later calls may change errno before the text is made.
        const int error = errno;
        m_failed = true;
        throw KsEx(tr("Unable to open file %1: %2").arg(path, ksErrorText(error)));
    }
    m_state = std::make_unique<State>();
    m_state->file = file;
    try {
        State& s = *m_state;
        // The error manager goes in before the decoder is created, because jpeg_create_decompress
        // can already report an error.
        s.error.install(j_common_ptr(&s.cinfo), path);
        ksJpegCall(s.error, [&s] {
            jpeg_create_decompress(&s.cinfo);
            s.created = true;
            // The memory manager exists only once the decoder is created, so the limit cannot be
            // set earlier.
            s.cinfo.mem->max_memory_to_use = ksJpegMaxLibraryMemory;
            jpeg_stdio_src(&s.cinfo, s.file);
        });
        readHeader(format);
        chooseOutputSpace();
        ksJpegCall(s.error, [&s] {
            jpeg_start_decompress(&s.cinfo);
            s.started = true;
        });
        // output_components is final only after decompression has started with the chosen colour
        // space. An RGB row of 4000 pixels takes 12000 bytes, a grey one 4000.
        s.rowBytes = int(s.cinfo.output_width) * s.cinfo.output_components;
    } catch (...) {
        m_failed = true;
        release();
        throw;
    }
}

void KsJPEGReader::readHeader(KsScanlineFormat& format)
{
    State& s = *m_state;
    ksJpegCall(s.error, [&s] {
        // Markers are kept only if asked for before jpeg_read_header; 0xFFFF is enough to keep any
        // of them whole.
        jpeg_save_markers(&s.cinfo, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(&s.cinfo, JPEG_APP0 + m, 0xFFFF);
        jpeg_read_header(&s.cinfo, TRUE);
        // Fills output_width and output_height, which are otherwise not set until decompression
        // starts.
        jpeg_calc_output_dimensions(&s.cinfo);
    });
    format.width = int(s.cinfo.output_width);
    format.height = int(s.cinfo.output_height);
    // Anything but grey is entered as RGB here; chooseOutputSpace, which runs next, throws for the
    // spaces where that would not hold.
    format.format.setColorModel(s.cinfo.out_color_space == JCS_GRAYSCALE ? KsPixelFormat::Gray : KsPixelFormat::RGB);
    format.format.setSampleType(KsPixelFormat::UInt8);
    format.format.setAlphaMode(KsPixelFormat::NoAlpha);
    format.format.setLeadingSamples(0);
    format.format.setTrailingSamples(0);
}

// YCbCr is decoded to RGB; grey and RGB stay. The library's default output
// for a YCCK file is CMYK, so the file's own space tells the two apart.
void KsJPEGReader::chooseOutputSpace()
{
    State& s = *m_state;
    const QString path = s.error.path;
    if (s.cinfo.jpeg_color_space == JCS_YCCK)
        throw KsEx(tr("Can't process YCCK pixels from JPEG file '%1'").arg(path));
    switch (s.cinfo.out_color_space) {
    case JCS_YCbCr:
        s.cinfo.out_color_space = JCS_RGB;
        break;
    case JCS_GRAYSCALE:
    case JCS_RGB:
        break;
    case JCS_CMYK:
        throw KsEx(tr("Can't process CMYK pixels from JPEG file '%1'").arg(path));
    default:
        throw KsEx(tr("Unknown pixel format in JPEG file '%1'").arg(path));
    }
}

void KsJPEGReader::readScanline(void* buffer, int bytes)
{
    if (!m_state || !m_state->started)
        throw KsEx(tr("JPEG reader: no file is open"));
    State& s = *m_state;
    try {
        // Tested before decoding because libjpeg writes a whole row without knowing the buffer's
        // size. Like a decoding error, a short buffer ends the reading: the State is freed and the
        // next call finds no open file.
        if (bytes < s.rowBytes)
            throw KsEx(tr("Scanline buffer of %1 bytes too small for JPEG file '%2'").arg(bytes).arg(s.error.path));
        if (s.cinfo.output_scanline >= s.cinfo.output_height)
            throw KsEx(tr("No more rows in JPEG file '%1'").arg(s.error.path));
        s.row = static_cast<JSAMPROW>(buffer);
        ksJpegCall(s.error, [&s] { jpeg_read_scanlines(&s.cinfo, &s.row, 1); });
    } catch (...) {
        m_failed = true;
        release();
        throw;
    }
}

bool KsJPEGReader::close(bool abandoned)
{
    // After a failure the State is already gone, so m_failed is what makes this return true.
    if (!m_state)
        return abandoned || m_failed;
    State& s = *m_state;
    const bool complete = s.started && s.cinfo.output_scanline >= s.cinfo.output_height;
    const bool early = abandoned || m_failed || !complete;
    // jpeg_finish_decompress raises an error while rows are still unread, so it is called only
    // after the last one. A 480-row file left at row 200 is just released, and the result is true.
    if (!early) {
        try {
            ksJpegCall(s.error, [&s] { jpeg_finish_decompress(&s.cinfo); });
        } catch (...) {
            release();
            throw;
        }
    }
    release();
    return early;
}

// Destroying the State frees the decoder first and then closes the file; with no State this does
// nothing.
void KsJPEGReader::release() { m_state.reset(); }
