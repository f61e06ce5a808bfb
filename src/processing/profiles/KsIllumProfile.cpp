#include "processing/profiles/KsIllumProfile.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"
#include "io/KsGUIDTagged.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMatrixInverse.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsPixelStreaming.h"
#include "pixel/KsWhitePoint.h"
#include "processing/color/KsLut2x4.h"
#include "processing/profiles/KsProfileDataSet.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kInfoTypeId = 10014;
constexpr uint32_t kProfileTypeId = 10015;
constexpr int kCustomType = 100;

struct TypeText
{
    int type;
    const char* name;
    const char* description;
};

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

template <typename T>
void putNested(KsTaggedWriter& writer, int tag, const T& value)
{
    KsMemoryStream scratch(256);
    scratch << value;
    writer.putObject(tag, scratch, false);
}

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
    ksXYZToTemperatureTint(white, m_temperature, tint);
}

void KsIllumProfile::Info::setNeutral(const KsPixel& neutral) { m_neutral = neutral.scaledToMean(128.0f); }

void KsIllumProfile::Info::setMultipliers(const float multipliers[3])
{
    std::copy(multipliers, multipliers + 3, m_multipliers);
}

bool KsIllumProfile::Info::matches(int type, const QString& name) const
{
    return m_type == type && (type != kCustomType || m_name == name);
}

void KsIllumProfile::Info::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kInfoTypeId, 1);
    writer.putInt32(1, m_type);
    writer.putBool(9, m_isBuiltIn);
    putNested(writer, 2, m_white);
    writer.putBool(3, m_hasWhite);
    putNested(writer, 4, m_neutral);
    writer.putFloat32(5, m_temperature);
    writer.putFloat32Array(8, m_multipliers, 3);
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

KsIllumProfile::KsIllumProfile()
    : m_matrix(KsMatrix::identity(3, 3)), m_inverse(KsMatrix::identity(3, 3)), m_table(new KsLut2x4(kTableSize))
{
}

KsIllumProfile::KsIllumProfile(const KsIllumProfile& other)
    : m_info(other.m_info), m_matrix(other.m_matrix), m_inverse(other.m_inverse), m_table(new KsLut2x4(*other.m_table))
{
    for (const KsProfileDataSet* set : other.m_dataSets)
        m_dataSets.append(new KsProfileDataSet(*set));
}

KsIllumProfile& KsIllumProfile::operator=(const KsIllumProfile& other)
{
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
    m_info.setId(KsGUID(true));
    m_info.setSourceId(KsGUID());
    m_info.setNeutral(KsPixel(128.0f, 128.0f, 128.0f, 256.0f));
    m_matrix = KsMatrix::identity(3, 3);
    m_inverse = KsMatrix::identity(3, 3);
    m_table->init(kTableSize);
}

void KsIllumProfile::clear()
{
    m_info.clear();
    resetTransform();
    deleteDataSets();
}

void KsIllumProfile::addDataSet(KsProfileDataSet* set)
{
    for (int i = 0; i < m_dataSets.size(); ++i)
        if (m_dataSets[i]->sourceName() == set->sourceName()) {
            delete m_dataSets.takeAt(i);
            break;
        }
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
    scratch.clear();
    m_table->write(scratch, true);
    writer.putObject(5, scratch, false);
    if (!withDataSets)
        return;
    for (const KsProfileDataSet* set : m_dataSets) {
        scratch.clear();
        set->write(scratch);
        writer.putObject(6, scratch, false);
    }
}

void KsIllumProfile::read(KsByteStream& stream, bool withDataSets)
{
    KsTaggedReader reader(stream, kProfileTypeId, QStringLiteral("KsIllumProfile"));
    clear();
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: m_info.read(reader.getObject()); break;
        case 3: reader.getObject() >> m_matrix; break;
        case 4: reader.getObject() >> m_inverse; break;
        case 5: m_table->read(reader.getObject()); break;
        case 6:
            if (withDataSets) {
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
    stream.setByteOrder(1);
    read(stream, withDataSets);
    m_info.setFileName(path);
}

void KsIllumProfile::saveFile(const QString& path, bool withDataSets) const
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const QString temporary = ksCreateUniqueFile(QFileInfo(target).absolutePath(), QStringLiteral(".colorprof_"));
    try {
        KsFileStream stream;
        stream.open(temporary, KsFileDevice::WriteOnly | KsFileDevice::Truncate);
        stream.setByteOrder(1);
        write(stream, withDataSets);
        stream.close();
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    ksSafeReplace(target, temporary);
}

// Two sources of one temperature leave the mired difference 0: a takes
// the whole weight there rather than a NaN one.
void KsIllumProfile::interpolate(const KsIllumProfile& first, const KsIllumProfile& second, float temperature)
{
    deleteDataSets();
    const bool swap = first.m_info.temperature() > second.m_info.temperature();
    const KsIllumProfile& a = swap ? second : first;
    const KsIllumProfile& b = swap ? first : second;
    const float ta = 1000000.0f / a.m_info.temperature();
    const float tb = 1000000.0f / b.m_info.temperature();
    const float span = tb - ta;
    float w = span != 0.0f ? 1.0f - (1000000.0f / temperature - ta) / span : 1.0f;
    w = std::isnan(w) ? 1.0f : std::min(1.0f, std::max(0.0f, w));
    const KsMatrix matrix = blend(a.m_matrix, b.m_matrix, w);
    const KsMatrix inverse = blend(a.m_inverse, b.m_inverse, w);
    KsLut2x4 table(kTableSize);
    table.interpCLUTs(*a.m_table, *b.m_table, w);
    const KsGUID firstId = a.m_info.id();
    const KsGUID secondId = b.m_info.id();
    const int firstType = a.m_info.type();
    const int secondType = b.m_info.type();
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

QList<KsIllumProfile::Info> KsIllumProfile::standardTypes()
{
    QList<Info> infos;
    for (int type : {1, 2, 3, 10, 11, 12})
        infos.append(Info(type));
    return infos;
}
