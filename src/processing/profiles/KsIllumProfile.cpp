/*
 * Turns camera colours shot under one kind of light into working RGB, and stores, blends and
 * inverts the transform that does so. A colour is multiplied per channel, mapped by m_matrix with
 * negative results raised to 0, then corrected by m_table. transform() runs all three steps on one
 * colour, while the plane and pixel forms start at the matrix and leave the multipliers to
 * separate static calls made beforehand. Info holds the light's description together with the
 * multipliers, and is saved as an object nested in the profile's own. resetTransform() overwrites
 * the id, source id and neutral inside m_info, so code that sets both the matrix and the info has
 * to set the info last.
 */
#include "processing/profiles/KsIllumProfile.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"
#include "io/KsGUIDTagged.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "core/KsProcessorInfo.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsMatrixInverse.h"
#include "pixel/KsColorDifference.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsPixelStreaming.h"
#include "pixel/KsWhitePoint.h"
#include "color/KsCameraMatrix.h"
#include "color/KsLut2x4.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsProfileFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{
// These ids go to the writer and are given again to the reader, so a changed value would no longer
// match files already saved.
constexpr uint32_t kInfoTypeId = 10014;
constexpr uint32_t kProfileTypeId = 10015;
constexpr int kCustomType = 100;

struct TypeText
{
    int type;
    const char* name;
    const char* description;
};

// QT_TRANSLATE_NOOP only marks the texts for extraction; the lookup happens in translated(), at
// the time setType() runs. The context string has to be the same in both places or the lookup
// finds no translation.
const TypeText kTypes[] = {
    {0, QT_TRANSLATE_NOOP("KsIllumProfile", "No profile"), QT_TRANSLATE_NOOP("KsIllumProfile", "Identity transform")},
    {1, QT_TRANSLATE_NOOP("KsIllumProfile", "Tungsten"),
     QT_TRANSLATE_NOOP("KsIllumProfile", "Incandescent or quartz halogen tungsten, 2800K to 3300K")},
    {2, QT_TRANSLATE_NOOP("KsIllumProfile", "Daylight/Flash"),
     QT_TRANSLATE_NOOP("KsIllumProfile", "45- to 90-degree sun, or electronic flash, 5000K to 6500K")},
    {3, QT_TRANSLATE_NOOP("KsIllumProfile", "Shade/Skylight"),
     QT_TRANSLATE_NOOP("KsIllumProfile", "Open shade under clear blue sky, 8000K to 15000K")},
    {10, QT_TRANSLATE_NOOP("KsIllumProfile", "Standard fluorescent"),
     QT_TRANSLATE_NOOP("KsIllumProfile", "Standard office fluorescent (e.g. cool white)")},
    {11, QT_TRANSLATE_NOOP("KsIllumProfile", "High CRI fluorescent"),
     QT_TRANSLATE_NOOP("KsIllumProfile", "Multiphosphor, high color rendering index (CRI) fluorescent")},
    {12, QT_TRANSLATE_NOOP("KsIllumProfile", "Narrowband fluorescent"),
     QT_TRANSLATE_NOOP("KsIllumProfile", "Tri-band fluorescent, e.g. TL83/84/85, Ultralume 30/40/50")},
    {100, QT_TRANSLATE_NOOP("KsIllumProfile", "Custom"), QT_TRANSLATE_NOOP("KsIllumProfile", "Custom illuminant")},
};

QString translated(const char* text) { return QCoreApplication::translate("KsIllumProfile", text); }

// The value is serialised into a scratch stream first, because putObject() takes a nested object
// as a finished stream and not as a value.
template <typename T>
void putNested(KsTaggedWriter& writer, int tag, const T& value)
{
    KsMemoryStream scratch(256);
    scratch << value;
    writer.putObject(tag, scratch, false);
}

// The EXIF LightSource code for D65, which is how a DNG states the illuminant a matrix was
// calibrated for.
constexpr int kD65LightSource = 21;

// The file's own XYZ-to-camera matrix for daylight: the one calibrated for
// D65 of two, else the second (a DNG's higher-temperature one), or the
// only one; on the pipeline's scale.
bool fileMatrix(const KsMetadata& metadata, KsMatrix& matrix)
{
    if (!metadata.hasColorMatrix())
        return false;
    const bool second = metadata.hasColorMatrix2() && metadata.calibrationIlluminant1() != kD65LightSource;
    matrix = second ? metadata.colorMatrix2() : metadata.colorMatrix();
    matrix *= 256.0f;
    return true;
}

// w is the share of a: 1 gives a, 0 gives b. Both matrices must be 3 x 3, since nine elements are
// read from each.
KsMatrix blend(const KsMatrix& a, const KsMatrix& b, float w)
{
    KsMatrix out(3, 3);
    for (int i = 0; i < 9; ++i)
        out.data()[i] = w * a.data()[i] + (1.0f - w) * b.data()[i];
    return out;
}
} // namespace

KsIllumProfile::Info::Info() : m_white(whitePointD50()) {}

KsIllumProfile::Info::Info(int type) : Info() { setType(type); }

void KsIllumProfile::Info::clear()
{
    // m_sourceImage and m_fileName are left out on purpose of this list of defaults, so a new
    // field has to be added here as well as to its initialiser in the class.
    m_type = 0;
    m_firstType = 0;
    m_secondType = 0;
    m_white = whitePointD50();
    m_hasWhite = false;
    m_isBuiltIn = false;
    m_isExcluded = false;
    m_isRestored = false;
    m_temperature = 5000.0f;
    m_name.clear();
    m_description.clear();
    m_make.clear();
    m_model.clear();
    m_format.clear();
    m_id = KsGUID();
    m_sourceId = KsGUID();
    m_neutral = KsPixel(128.0f, 128.0f, 128.0f, 256.0f);
    std::fill(m_multipliers, m_multipliers + 3, 1.0f);
}

// Overwrites name and description whenever the type is in the table, 100 included, so a custom
// light's own texts must be set after this call. A type that is not in the table is stored while
// the previous texts stay.
void KsIllumProfile::Info::setType(int type)
{
    m_type = type;
    for (const TypeText& text : kTypes)
        if (text.type == type) {
            m_name = translated(text.name);
            m_description = translated(text.description);
        }
}

void KsIllumProfile::Info::setWhite(const KsPixelXYZ& white)
{
    m_white = white;
    float tint = 0.0f;
    // The temperature is written straight into m_temperature and the tint is dropped. m_hasWhite
    // is not touched; callers set it separately.
    ksXYZToTemperatureTint(white, m_temperature, tint);
}

void KsIllumProfile::Info::setNeutral(const KsPixel& neutral) { m_neutral = neutral.scaledToMean(128.0f); }

void KsIllumProfile::Info::setMultipliers(const float multipliers[3])
{
    std::copy(multipliers, multipliers + 3, m_multipliers);
}

// The name counts for custom lights alone. Other names are translated texts, so a daylight info
// made under another interface language still matches. White, temperature and ids play no part, in
// operator== either.
bool KsIllumProfile::Info::matches(int type, const QString& name) const
{
    return m_type == type && (type != kCustomType || m_name == name);
}

void KsIllumProfile::Info::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kInfoTypeId, 1);
    // The type has to be written before tags 6 and 7: read() accepts those two only once it knows
    // the light is custom, and its setType() call would overwrite texts read earlier. The
    // remaining tags may come in any order.
    writer.putInt32(1, m_type);
    writer.putBool(9, m_isBuiltIn);
    putNested(writer, 2, m_white);
    writer.putBool(3, m_hasWhite);
    putNested(writer, 4, m_neutral);
    writer.putFloat32(5, m_temperature);
    writer.putFloat32Array(8, m_multipliers, 3);
    // Texts of the other types are not stored; read() gets them back through setType(), in the
    // language current at that time.
    if (m_type == kCustomType) {
        writer.putString(6, m_name);
        writer.putString(7, m_description);
    }
    putNested(writer, 10, m_id);
    putNested(writer, 16, m_sourceId);
    writer.putInt32(17, m_firstType);
    writer.putInt32(18, m_secondType);
    writer.putString(11, m_sourceImage);
    writer.putBool(12, m_isExcluded);
    writer.putString(13, m_make);
    writer.putString(14, m_model);
    writer.putString(15, m_format);
}

// Fields whose tag is absent keep the defaults from clear(), and unknown tags are ignored. Values
// go directly into the members and not through the setters, so the stored temperature is kept as
// it was saved instead of being derived again from the white, and the neutral is not rescaled.
void KsIllumProfile::Info::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kInfoTypeId, QStringLiteral("KsIllumProfile::Info"));
    clear();
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: setType(reader.getInt32()); break;
        case 2: reader.getObject() >> m_white; break;
        case 3: m_hasWhite = reader.getBool(); break;
        case 4: reader.getObject() >> m_neutral; break;
        case 5: m_temperature = reader.getFloat32(); break;
        case 6:
            if (m_type == kCustomType)
                m_name = reader.getString();
            break;
        case 7:
            if (m_type == kCustomType)
                m_description = reader.getString();
            break;
        case 8: reader.getFloat32Array(m_multipliers, 3); break;
        case 9: m_isBuiltIn = reader.getBool(); break;
        case 10: reader.getObject() >> m_id; break;
        case 11: m_sourceImage = reader.getString(); break;
        case 12: m_isExcluded = reader.getBool(); break;
        case 13: m_make = reader.getString(); break;
        case 14: m_model = reader.getString(); break;
        case 15: m_format = reader.getString(); break;
        case 16: reader.getObject() >> m_sourceId; break;
        case 17: m_firstType = reader.getInt32(); break;
        case 18: m_secondType = reader.getInt32(); break;
        default: break;
        }
    }
}

// Both constructors allocate the table, which is why the other methods dereference m_table without
// a test.
KsIllumProfile::KsIllumProfile()
    : m_matrix(KsMatrix::identity(3, 3)), m_inverse(KsMatrix::identity(3, 3)), m_table(new KsLut2x4(kTableSize))
{
}

// The data sets are cloned because each profile deletes its own in the destructor; shared pointers
// would be deleted twice.
KsIllumProfile::KsIllumProfile(const KsIllumProfile& other)
    : m_info(other.m_info), m_matrix(other.m_matrix), m_inverse(other.m_inverse), m_table(new KsLut2x4(*other.m_table))
{
    for (const KsProfileDataSet* set : other.m_dataSets)
        m_dataSets.append(new KsProfileDataSet(*set));
}

KsIllumProfile& KsIllumProfile::operator=(const KsIllumProfile& other)
{
    // Without this test, self-assignment would delete the very data sets that are about to be
    // copied. The table is assigned in place further down, so a reference obtained from lut()
    // stays valid.
    if (this == &other)
        return *this;
    deleteDataSets();
    m_info = other.m_info;
    m_matrix = other.m_matrix;
    m_inverse = other.m_inverse;
    *m_table = *other.m_table;
    for (const KsProfileDataSet* set : other.m_dataSets)
        m_dataSets.append(new KsProfileDataSet(*set));
    return *this;
}

KsIllumProfile::~KsIllumProfile() { deleteDataSets(); }

void KsIllumProfile::deleteDataSets()
{
    qDeleteAll(m_dataSets);
    m_dataSets.clear();
}

// m_matrix and m_inverse have to describe the same transform, as invertColor() takes its starting
// point from the inverse. When m cannot be inverted it is therefore given up as well, and both
// become identity.
void KsIllumProfile::setMatrixTransform(const KsMatrix& m)
{
    resetTransform();
    try {
        m_inverse = invertMatrix(m);
        m_matrix = m;
    } catch (const KsEx&) {
        KsMessageLog::error(
            QCoreApplication::translate("KsIllumProfile", "KsIllumProfile::setMatrixTransform: Matrix inversion failed.  Using identity"));
        m_matrix = KsMatrix::identity(3, 3);
        m_inverse = KsMatrix::identity(3, 3);
    }
}

void KsIllumProfile::resetTransform()
{
    // KsGUID(true) generates a new id, whereas KsGUID() is the null one. A changed transform thus
    // never keeps the id of the old one.
    m_info.setId(KsGUID(true));
    m_info.setSourceId(KsGUID());
    m_info.setNeutral(KsPixel(128.0f, 128.0f, 128.0f, 256.0f));
    m_matrix = KsMatrix::identity(3, 3);
    m_inverse = KsMatrix::identity(3, 3);
    m_table->init(kTableSize);
}

// The info goes first: Info::clear() sets a null id, which resetTransform() then replaces with a
// fresh one. The warnings and the in-use flag are left as they are.
void KsIllumProfile::clear()
{
    m_info.clear();
    resetTransform();
    deleteDataSets();
}

// Sets are told apart by source name, and a replacement moves to the end of the list, so indices
// of later sets shift down by one. The set passed in must not already be in the list, because the
// one of equal name is deleted before the new one is used.
void KsIllumProfile::addDataSet(KsProfileDataSet* set)
{
    for (int i = 0; i < m_dataSets.size(); ++i)
        if (m_dataSets[i]->sourceName() == set->sourceName()) {
            delete m_dataSets.takeAt(i);
            break;
        }
    // Fits made before the set joined this profile are discarded.
    set->resetFits();
    m_dataSets.append(set);
}

void KsIllumProfile::write(KsByteStream& stream, bool withDataSets) const
{
    KsTaggedWriter writer(stream, kProfileTypeId, 1);
    KsMemoryStream scratch(4096);
    m_info.write(scratch);
    writer.putObject(1, scratch, false);
    putNested(writer, 3, m_matrix);
    putNested(writer, 4, m_inverse);
    // One scratch stream serves every nested object, so it must be emptied before each reuse or
    // the previous object's bytes would be written again.
    scratch.clear();
    m_table->write(scratch, true);
    writer.putObject(5, scratch, false);
    if (!withDataSets)
        return;
    // Each data set becomes its own tag 6 object, and read() appends them in the order met, so the
    // list order survives a round trip.
    for (const KsProfileDataSet* set : m_dataSets) {
        scratch.clear();
        set->write(scratch);
        writer.putObject(6, scratch, false);
    }
}

void KsIllumProfile::read(KsByteStream& stream, bool withDataSets)
{
    KsTaggedReader reader(stream, kProfileTypeId, QStringLiteral("KsIllumProfile"));
    // The old content is dropped before the first tag is read, so a read that fails midway does
    // not bring it back. The fresh id given here lasts only until the stored info replaces it.
    clear();
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: m_info.read(reader.getObject()); break;
        case 3: reader.getObject() >> m_matrix; break;
        case 4: reader.getObject() >> m_inverse; break;
        case 5: m_table->read(reader.getObject()); break;
        case 6:
            if (withDataSets) {
                // The unique_ptr owns the set until it is in the list, so an exception from its
                // read() does not leak it. The set is appended directly and not through
                // addDataSet(), which would reset its fits.
                std::unique_ptr<KsProfileDataSet> set(new KsProfileDataSet);
                set->read(reader.getObject());
                m_dataSets.append(set.release());
            }
            break;
        default: break;
        }
    }
}

void KsIllumProfile::loadFile(const QString& path, bool withDataSets)
{
    KsFileStream stream;
    stream.open(path, KsFileDevice::ReadOnly);
    // The byte order has to be set before the first value is read.
    stream.setByteOrder(1);
    read(stream, withDataSets);
    // Set only after a successful read. The path is not part of the saved info, so it has to be
    // supplied here.
    m_info.setFileName(path);
}

void KsIllumProfile::saveFile(const QString& path, bool withDataSets) const
{
    ksSaveProfileFile(path, QStringLiteral(".colorprof_"), [&](KsFileStream& stream) { write(stream, withDataSets); });
}

// Two sources of one temperature leave the mired difference 0: a takes
// the whole weight there rather than a NaN one.
void KsIllumProfile::interpolate(const KsIllumProfile& first, const KsIllumProfile& second, float temperature)
{
    deleteDataSets();
    // a becomes the source with the lower temperature, whichever order the caller used, and
    // therefore the one with the higher mired value.
    const bool swap = first.m_info.temperature() > second.m_info.temperature();
    const KsIllumProfile& a = swap ? second : first;
    const KsIllumProfile& b = swap ? first : second;
    const float ta = 1000000.0f / a.m_info.temperature();
    const float tb = 1000000.0f / b.m_info.temperature();
    const float span = tb - ta;
    // w is the share of a. With a at 2500 K (400 mired), b at 5000 K (200) and a request for 4000
    // K (250), w = 1 - (250 - 400) / -200 = 0.25, so b contributes three quarters.
    float w = span != 0.0f ? 1.0f - (1000000.0f / temperature - ta) / span : 1.0f;
    // The clamp prevents extrapolation: a temperature outside the two sources gives the nearer
    // source unmixed. isnan is tested first because a NaN would not be reliably caught by the min
    // and max.
    w = std::isnan(w) ? 1.0f : std::min(1.0f, std::max(0.0f, w));
    // All results are computed into locals before a member changes, since this profile may itself
    // be one of the two sources.
    const KsMatrix matrix = blend(a.m_matrix, b.m_matrix, w);
    const KsMatrix inverse = blend(a.m_inverse, b.m_inverse, w);
    KsLut2x4 table(kTableSize);
    table.interpCLUTs(*a.m_table, *b.m_table, w);
    // Ids and types are saved before m_info is overwritten; if b is this profile, its own would be
    // lost on the next assignment.
    const KsGUID firstId = a.m_info.id();
    const KsGUID secondId = b.m_info.id();
    const int firstType = a.m_info.type();
    const int secondType = b.m_info.type();
    // Whatever is not set below, such as white, neutral and multipliers, comes from the
    // lower-temperature source. The id and source id then name the two sources, in order of
    // temperature.
    m_info = a.m_info;
    m_matrix = matrix;
    m_inverse = inverse;
    *m_table = table;
    m_info.setName(QStringLiteral("Interpolated %1K").arg(double(temperature), 0, 'f', 0));
    m_info.setId(firstId);
    m_info.setSourceId(secondId);
    m_info.setFirstType(firstType);
    m_info.setSecondType(secondType);
}

bool KsIllumProfile::fromCameraMatrix(const KsMetadata& metadata)
{
    if (!metadata.isRaw())
        return false;
    KsCameraMatrix camera;
    // The built-in table has priority, and the file's matrix is consulted only for a camera it
    // does not know. Nothing in the profile changes until a usable matrix is found, so every
    // return of false leaves it as it was.
    if (!camera.initForCamera(metadata.tiff.displayMake(QString()), metadata.tiff.displayModel(QString()))) {
        KsMatrix matrix;
        if (!fileMatrix(metadata, matrix))
            return false;
        try {
            camera.setMatrix(matrix);
        } catch (const KsEx& e) {
            KsMessageLog::warning(QStringLiteral("The colour matrix of %1 %2 is not used: %3")
                                      .arg(metadata.tiff.displayMake(QString()), metadata.tiff.displayModel(QString()),
                                           e.message()));
            return false;
        }
    }
    // Must come before the info is assigned: it gives the profile a fresh id and a grey neutral,
    // which the new info replaces with null ids and the camera's white. Data sets already present
    // are kept.
    setMatrixTransform(camera.cameraToWorking());
    Info info(2);
    info.setBuiltIn(true);
    info.setNeutral(camera.cameraWhite());
    info.setWhite(whitePointD50());
    info.setHasWhite(true);
    m_info = info;
    return true;
}

std::unique_ptr<KsIllumProfile> KsIllumProfile::createFromCameraMatrix(const KsMetadata& metadata)
{
    std::unique_ptr<KsIllumProfile> profile(new KsIllumProfile);
    if (!profile->fromCameraMatrix(metadata))
        profile.reset();
    return profile;
}

QList<KsIllumProfile::Info> KsIllumProfile::standardTypes()
{
    QList<Info> infos;
    // Types 0 and 100 are left out, being the identity and the user's own lights.
    for (int type : {1, 2, 3, 10, 11, 12})
        infos.append(Info(type));
    return infos;
}

// A neutral of (64, 128, 96) gives multipliers 2, 1 and 1.333, which make the three channels equal
// at 128. The floor avoids a division by zero; a black neutral has all three channels at the floor
// and so gets 1, 1, 1.
void ksMultipliersForNeutral(const KsPixel& neutral, float multipliers[3])
{
    const float c[3] = {std::max(neutral.r, 0.000001f), std::max(neutral.g, 0.000001f), std::max(neutral.b, 0.000001f)};
    const float largest = std::max(c[0], std::max(c[1], c[2]));
    for (int k = 0; k < 3; ++k)
        multipliers[k] = largest / c[k];
}

// Four lanes per pixel: lane k is (M[k][0] r + M[k][1] g) + M[k][2] b, the
// order of map3, and lane 3 the alpha; then the maximum with 0, which like
// std::max(0, v) takes a NaN to 0.
void ksApplyMatrixToPixels(const KsPixel* in, const KsMatrix& m, KsPixel* out, int count)
{
    // A pixel fills one register, so with SSE2 the first loop does all of them and the scalar loop
    // none; without it the roles are reversed.
    const int grouped = ksCpuFeatures().sse2 ? count : 0;
    const float* r0 = m.rowData(0);
    const float* r1 = m.rowData(1);
    const float* r2 = m.rowData(2);
    // The matrix is held by columns so that each broadcast input channel multiplies a whole
    // column. The additions keep map3's grouping because floating-point sums depend on order, and
    // both paths have to agree.
    const __m128 col0 = _mm_setr_ps(r0[0], r1[0], r2[0], 0.0f);
    const __m128 col1 = _mm_setr_ps(r0[1], r1[1], r2[1], 0.0f);
    const __m128 col2 = _mm_setr_ps(r0[2], r1[2], r2[2], 0.0f);
    const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < grouped; ++i) {
        const __m128 p = _mm_loadu_ps(&in[i].r);
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(col0, _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0))),
                                                 _mm_mul_ps(col1, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)))),
                                      _mm_mul_ps(col2, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2))));
        const __m128 v = _mm_or_ps(_mm_andnot_ps(alphaLane, sum), _mm_and_ps(alphaLane, p));
        // The operand order matters: _mm_max_ps returns its second operand when either is NaN, so
        // swapping the two would let a NaN through.
        _mm_storeu_ps(&out[i].r, _mm_max_ps(v, zero));
    }
    for (int i = grouped; i < count; ++i) {
        float v[3] = {in[i].r, in[i].g, in[i].b};
        // map3 is used in place here and in the other methods, so it must read all three inputs
        // before writing any output.
        m.map3(v, v);
        out[i] = KsPixel(std::max(0.0f, v[0]), std::max(0.0f, v[1]), std::max(0.0f, v[2]), std::max(0.0f, in[i].a));
    }
}

// t is the weight of a, the reverse of the usual lerp: a = 10, b = 20, t = 0.25 gives 17.5, and t
// = 1 gives a.
float ksIllumLerp(float a, float b, float t) { return (1.0f - t) * b + t * a; }

float ksIllumDistance2(const float* a, const float* b)
{
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
        sum += (a[k] - b[k]) * (a[k] - b[k]);
    return sum;
}

void KsIllumProfile::applyMultipliersToPlanes(const float* const in[3], const float multipliers[3], float* const out[3],
                                              int count)
{
    // Rounds down to a multiple of four: of 10 samples, 8 go through the vector loop and the last
    // 2 through the scalar one. Without SSE2 the scalar loop takes them all.
    const int grouped = ksCpuFeatures().sse2 ? count & ~3 : 0;
    for (int k = 0; k < 3; ++k) {
        const __m128 m = _mm_set1_ps(multipliers[k]);
        for (int i = 0; i < grouped; i += 4)
            _mm_storeu_ps(out[k] + i, _mm_mul_ps(_mm_loadu_ps(in[k] + i), m));
        for (int i = grouped; i < count; ++i)
            out[k][i] = in[k][i] * multipliers[k];
    }
}

// The alpha lane is copied bit for bit; in and out may be the same.
void KsIllumProfile::applyMultipliersToPixels(const KsPixel* in, const float multipliers[3], KsPixel* out, int count)
{
    const int grouped = ksCpuFeatures().sse2 ? count : 0;
    const __m128 m = _mm_setr_ps(multipliers[0], multipliers[1], multipliers[2], 1.0f);
    const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    for (int i = 0; i < grouped; ++i) {
        const __m128 p = _mm_loadu_ps(&in[i].r);
        // The mask takes lane 3 from the input and not from the product, so alpha does not pass
        // through the arithmetic at all.
        _mm_storeu_ps(&out[i].r, _mm_or_ps(_mm_andnot_ps(alphaLane, _mm_mul_ps(p, m)), _mm_and_ps(alphaLane, p)));
    }
    for (int i = grouped; i < count; ++i)
        out[i] = KsPixel(in[i].r * multipliers[0], in[i].g * multipliers[1], in[i].b * multipliers[2], in[i].a);
}

// Output k = max(0, (M[k][0] c0 + M[k][1] c1) + M[k][2] c2), the order of
// KsMatrix::map3 in both forms.
void KsIllumProfile::applyMatrixToPlanes(const float* const in[3], float* const out[3], int count) const
{
    // Row k starts at element 3 * k, so each pass of the inner loop yields one output plane.
    const float* m = m_matrix.data();
    const int grouped = ksCpuFeatures().sse2 ? count & ~3 : 0;
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < grouped; i += 4) {
        const __m128 c0 = _mm_loadu_ps(in[0] + i);
        const __m128 c1 = _mm_loadu_ps(in[1] + i);
        const __m128 c2 = _mm_loadu_ps(in[2] + i);
        for (int k = 0; k < 3; ++k) {
            const __m128 sum = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[3 * k]), c0), _mm_mul_ps(_mm_set1_ps(m[3 * k + 1]), c1)),
                _mm_mul_ps(_mm_set1_ps(m[3 * k + 2]), c2));
            // Zero is the second operand so that a NaN sum becomes 0, as std::max(0.0f, v) does in
            // the loop for the remainder.
            _mm_storeu_ps(out[k] + i, _mm_max_ps(sum, zero));
        }
    }
    for (int i = grouped; i < count; ++i) {
        float v[3] = {in[0][i], in[1][i], in[2][i]};
        m_matrix.map3(v, v);
        for (int k = 0; k < 3; ++k)
            out[k][i] = std::max(0.0f, v[k]);
    }
}

void KsIllumProfile::applyToPlanes(const float* const in[3], float* const out[3], float* const intermediate[3],
                                   float* const scratch[3], int count) const
{
    // The matrix result for the whole run is kept in intermediate, which therefore needs count
    // floats per plane.
    applyMatrixToPlanes(in, intermediate, count);
    m_table->applyToPlanes(intermediate, out, scratch, count);
}

void KsIllumProfile::applyToPixels(const KsPixel* in, KsPixel* out, int count) const
{
    if (!m_inUse) {
        std::copy(in, in + count, out);
        return;
    }
    float m[9];
    for (int k = 0; k < 3; ++k)
        std::copy(m_matrix.rowData(k), m_matrix.rowData(k) + 3, m + 3 * k);
    // A fixed buffer on the stack, filled one chunk at a time, avoids allocation for runs of any
    // length and gives each calling thread its own.
    alignas(16) KsPixel balanced[KsLut2x4::kChunk];
    // applyAfterMatrix() returns how many pixels it has already finished, with matrix and table
    // both applied; the loop does the rest, which is everything when it returns 0.
    for (int start = m_table->applyAfterMatrix(m, in, out, count); start < count; start += KsLut2x4::kChunk) {
        const int length = std::min(KsLut2x4::kChunk, count - start);
        ksApplyMatrixToPixels(in + start, m_matrix, balanced, length);
        m_table->applyToPixels(balanced, out + start, length);
    }
}

KsPixel KsIllumProfile::transform(const KsPixel& color, const float multipliers[3], float clip) const
{
    if (!m_inUse)
        return color;
    float p[3] = {color.r * multipliers[0], color.g * multipliers[1], color.b * multipliers[2]};
    // The limit applies to the balanced channels, before the matrix mixes them: 200 times 2 with a
    // clip of 255 enters the matrix as 255. Zero or a negative clip turns it off, as meanError()
    // does with -1.
    if (clip > 0.0f)
        for (float& v : p)
            v = std::min(v, clip);
    m_matrix.map3(p, p);
    for (float& v : p)
        v = std::max(0.0f, v);
    const KsPixel corrected = m_table->applyToColor(p);
    // The table's correction can push a channel below 0 again, hence the second clamp. Alpha
    // passes through unchanged.
    return KsPixel(std::max(0.0f, corrected.r), std::max(0.0f, corrected.g), std::max(0.0f, corrected.b), color.a);
}

float KsIllumProfile::meanError(int index, bool matrixOnly, bool neutralOnly, float* maxError) const
{
    const float* multipliers = m_info.multipliers();
    float sum = 0.0f;
    float weight = 0.0f;
    float largest = 0.0f;
    for (int s = 0; s < m_dataSets.size(); ++s) {
        // A negative index selects all sets; one past the end selects none and the result is 0.
        if (index >= 0 && s != index)
            continue;
        for (const KsColorSample& sample : m_dataSets[s]->patches()) {
            if (!sample.isUsable() || sample.isFlatField() || (neutralOnly && !sample.isNeutral()))
                continue;
            const KsPixel& c = sample.linearized();
            KsPixel corrected;
            // The matrix-only branch leaves out the clamps and the table and does not look at the
            // in-use flag. The other goes through transform(), which returns the colour untouched
            // when the profile is not in use.
            if (matrixOnly) {
                float p[3] = {c.r * multipliers[0], c.g * multipliers[1], c.b * multipliers[2]};
                m_matrix.map3(p, p);
                corrected = KsPixel(p[0], p[1], p[2], c.a);
            } else {
                corrected = transform(c, multipliers, -1.0f);
            }
            const float e = ksDeltaE2000(corrected.toLab(), sample.targetLab());
            // Keeps repeated patches from dominating: four similar ones with error 2 and a single
            // one with error 6 give (4 * 0.25 * 2 + 6) / 2 = 4, where a plain mean would be 2.8.
            // The maximum error is not weighted. A count of 0 is treated as 1.
            const float share = 1.0f / float(std::max(1, sample.similarCount()));
            sum += e * share;
            weight += share;
            largest = std::max(largest, e);
        }
    }
    if (maxError)
        *maxError = largest;
    return weight > 0.0f ? sum / weight : 0.0f;
}

// color is output only; its incoming value is not read. The search minimises the squared distance
// between transform()'s result and target, so multipliers and clip must be those used for the
// forward direction.
void KsIllumProfile::invertColor(KsPixel& color, const KsPixel& target, const float multipliers[3], float clip) const
{
    auto error = [&](const float* x) {
        const KsPixel t = transform(KsPixel(x[0], x[1], x[2], target.a), multipliers, clip);
        const float out[3] = {t.r, t.g, t.b};
        const float goal[3] = {target.r, target.g, target.b};
        return ksIllumDistance2(out, goal);
    };
    float x[3] = {target.r, target.g, target.b};
    m_inverse.map3(x, x);
    float e0 = error(x);
    float step = 5.0f;
    for (int iteration = 0; iteration < 100; ++iteration) {
        float g[3];
        for (int k = 0; k < 3; ++k) {
            float probe[3] = {x[0], x[1], x[2]};
            probe[k] += 0.1f;
            // A forward difference that is not divided by the 0.1 offset, so g is about a tenth of
            // the slope and the step lengths are tuned to that scale.
            g[k] = error(probe) - e0;
        }
        // The step grows again at the start of each round, so it can recover after shrinking. From
        // 5, the first trial uses 10, then 6.25, then about 3.9 while the error stays above e0.
        step *= 2.0f;
        float next[3];
        float e = 0.0f;
        for (;;) {
            for (int k = 0; k < 3; ++k)
                next[k] = x[k] - step * g[k];
            e = error(next);
            // Written with negations so that a NaN error ends the loop. The second test stops the
            // shrinking before the step falls to 0.0001 or less.
            if (!(e > e0) || !(step / 1.6f > 0.0001f))
                break;
            step /= 1.6f;
        }
        // A gain of 0.0001 or less, or a NaN, ends the search with next discarded, so x is always
        // the best point accepted so far.
        if (!(e < e0 - 0.0001f))
            break;
        std::copy(next, next + 3, x);
        e0 = e;
    }
    color = KsPixel(x[0], x[1], x[2], target.a);
}
