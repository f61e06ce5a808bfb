/*
 * Turns a camera's maker and model names into a table row, and that row into a consistent set of
 * colour matrices. initForCamera goes through lookupCameraCoeff, which tries up to three spellings
 * with findCameraCoeff, and hands the scaled row to setXYZToCamera; setMatrix enters at that last
 * step with a caller's matrix. setXYZToCamera finishes its checks before it stores anything, and
 * its two callers mark the record valid only after it returns.
 */
#include "color/KsCameraMatrix.h"

#include "core/KsEx.h"
#include "numerics/KsMatrixInverse.h"
#include "numerics/KsRowNormalized.h"
#include "numerics/KsVector.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsWhitePoint.h"

#include <cmath>
#include <vector>

namespace
{
bool allFinite(const KsMatrix& m)
{
    for (int i = 0; i < m.rows() * m.cols(); ++i)
        if (!std::isfinite(m.data()[i]))
            return false;
    return true;
}

KsVector d50Vector()
{
    const KsPixelXYZ white = whitePointD50();
    return KsVector(white.X, white.Y, white.Z);
}

// The case- and space-free form in which keys and names are compared.
QString searchForm(const QString& text)
{
    // simplified() first turns tabs and line breaks into spaces, so removing the space character
    // then removes all white space: " Canon  EOS 500D" becomes "canoneos500d".
    return text.simplified().remove(QLatin1Char(' ')).toLower();
}

// The keys in search form, made once.
const std::vector<QString>& searchKeys()
{
    // Entry i belongs to row i of ksCameraCoeffTable; findCameraCoeff relies on the shared index.
    static const std::vector<QString> keys = [] {
        std::vector<QString> forms;
        forms.reserve(size_t(ksCameraCoeffTableSize));
        for (int i = 0; i < ksCameraCoeffTableSize; ++i)
            forms.push_back(searchForm(QString::fromLatin1(ksCameraCoeffTable[i].key)));
        return forms;
    }();
    return keys;
}

// Regional names of Canon models and the model numbers the table uses; a
// longer alias comes before a shorter one it contains.
const char* const kModelAliases[][2] = {
    {"MAXXUM", "DYNAX"},
    {"ALPHA SWEET", "DYNAX 5D"},
    {"Rebel T1i", "500D"},
    {"Digital X3", "500D"},
    {"Rebel T2i", "550D"},
    {"Digital X4", "550D"},
    {"Kiss X4", "550D"},
    {"Rebel T3i", "600D"},
    {"Rebel T3", "1100D"},
    {"Kiss X50", "1100D"},
    {"Kiss X5", "600D"},
    {"Rebel T4i", "650D"},
    {"Kiss X6i", "650D"},
    {"Digital Rebel XSi", "450D"},
    {"Kiss X2", "450D"},
    {"Digital Rebel XTi", "400D"},
    {"Kiss Digital X", "400D"},
    {"Digital Rebel XT", "350D"},
    {"Kiss Digital N", "350D"},
    {"Digital Rebel", "300D"},
    {"Kiss Digital", "300D"},
};

const char* const kMakerWords[] = {"Nikon", "Canon", "Olympus", "Sony", "FujiFilm", "Kodak", "Mamiya", "Panasonic", "Phase One"};

// The aliases are applied in turn to the same string, anywhere in it, so "Canon EOS Rebel T3i"
// becomes "Canon EOS 600D". With "Rebel T3" tried first it would become "Canon EOS 1100Di".
QString searchModel(const QString& make, const QString& model)
{
    QString m = model.trimmed();
    for (const auto& alias : kModelAliases)
        m.replace(QLatin1String(alias[0]), QLatin1String(alias[1]), Qt::CaseInsensitive);
    m.remove(QLatin1String("FinePix "), Qt::CaseInsensitive);
    m.remove(QLatin1String("FinePix"), Qt::CaseInsensitive);
    if (make.startsWith(QLatin1String("Phase One"), Qt::CaseInsensitive) && m.endsWith(QLatin1Char('+')))
        m.remove(QLatin1Char('+'));
    return m;
}

// Cuts a maker's full name to the word put before the model: "NIKON CORPORATION" gives "Nikon",
// and a name beginning with Konica gives "Minolta". A maker that matches no word keeps its trimmed
// name.
QString makerWord(const QString& make)
{
    QString k = make.trimmed();
    if (k.startsWith(QLatin1String("Konica"), Qt::CaseInsensitive))
        k = QStringLiteral("Minolta");
    for (const char* word : kMakerWords)
        if (k.startsWith(QLatin1String(word), Qt::CaseInsensitive))
            k = QLatin1String(word);
    return k;
}
} // namespace

KsCameraMatrix::KsCameraMatrix()
    : m_xyzToCamera(3, 3), m_cameraToXYZ(3, 3), m_cameraToWorking(3, 3), m_cameraWhite(0.0f, 0.0f, 0.0f, 0.0f)
{
    clear();
}

KsCameraMatrix::~KsCameraMatrix() = default;

void KsCameraMatrix::clear()
{
    m_valid = false;
    m_make.clear();
    m_model.clear();
    m_xyzToCamera = KsMatrix::identity(3, 3);
    m_cameraToXYZ = KsMatrix::identity(3, 3);
    m_cameraToWorking = KsMatrix::identity(3, 3);
    m_cameraWhite = KsPixel(256.0f, 256.0f, 256.0f, 256.0f);
}

bool KsCameraMatrix::initForCamera(const QString& make, const QString& model)
{
    clear();
    m_make = make;
    m_model = model;
    KsCameraCoeff row;
    if (!lookupCameraCoeff(make, model, row))
        return false;
    KsMatrix m(3, 3);
    for (int i = 0; i < 9; ++i)
        m.data()[i] = float(row.matrix[i]) / 10000.0f * 256.0f;
    // May throw; the names then stay set and m_valid stays false from clear().
    setXYZToCamera(m);
    m_valid = true;
    return true;
}

// P = M x working-to-XYZ gives camera channels from working RGB; its rows
// scaled to sum 1 map working white to equal camera channels, so their
// inverse maps a camera white of equal channels to working white. Each
// row of P sums to a positive multiple of the camera white's channel, so
// a white channel at or below 0 would leave that row unscaled or flipped.
void KsCameraMatrix::setXYZToCamera(const KsMatrix& m)
{
    if (m.rows() != 3 || m.cols() != 3 || !allFinite(m))
        throw KsEx(QStringLiteral("KsCameraMatrix::setXYZToCamera: not a finite 3 x 3 matrix (%1 x %2)")
                       .arg(m.rows())
                       .arg(m.cols()));
    const KsPixel white = ksMapToPixel(d50Vector(), m);
    // The test is negated so that NaN, which fails every comparison, is rejected as well. One
    // isfinite call on the sum is enough: with three positive channels, an infinite one makes the
    // sum infinite.
    if (!(white.r > 0.0f && white.g > 0.0f && white.b > 0.0f && std::isfinite(white.r + white.g + white.b)))
        throw KsEx(QStringLiteral("KsCameraMatrix::setXYZToCamera: the camera white (%1, %2, %3) has a channel at or below 0")
                       .arg(double(white.r))
                       .arg(double(white.g))
                       .arg(double(white.b)));
    const KsMatrix toXYZ = invertMatrix(m);
    // A row (100, 60, 40) of the product is scaled to (0.5, 0.3, 0.2), so working RGB (1, 1, 1)
    // gives 1 in that channel.
    const KsMatrix toWorking = invertMatrix(rowNormalized(m * ksWorkingToXYZMatrix()));
    if (!allFinite(toXYZ) || !allFinite(toWorking))
        throw KsEx(QStringLiteral("KsCameraMatrix::setXYZToCamera: the matrix has no finite inverse"));
    m_xyzToCamera = m;
    m_cameraToXYZ = toXYZ;
    m_cameraToWorking = toWorking;
    m_cameraWhite = white;
}

void KsCameraMatrix::setMatrix(const KsMatrix& m)
{
    setXYZToCamera(m);
    m_valid = true;
}

bool lookupCameraCoeff(const QString& make, const QString& model, KsCameraCoeff& row)
{
    const QString m = searchModel(make, model);
    if (findCameraCoeff(m, row))
        return true;
    QString k = makerWord(make);
    // No space is needed between maker and model, since findCameraCoeff strips white space:
    // "Nikon" and "D90" are searched as "nikond90".
    if (findCameraCoeff(k + m, row))
        return true;
    if (k.startsWith(QLatin1String("Ricoh"), Qt::CaseInsensitive))
        k = QStringLiteral("Pentax");
    return findCameraCoeff(k + m, row);
}

bool findCameraCoeff(const QString& name, KsCameraCoeff& row)
{
    const QString n = searchForm(name);
    const std::vector<QString>& keys = searchKeys();
    int best = -1;
    // The strict comparison of lengths keeps the earlier row when two matching keys are equally
    // long.
    for (int i = 0; i < ksCameraCoeffTableSize; ++i)
        if (n.startsWith(keys[size_t(i)]) && (best < 0 || keys[size_t(i)].size() > keys[size_t(best)].size()))
            best = i;
    // A winning row without a matrix ends the search instead of giving way to a shorter key, which
    // could belong to a different model. The caller's row is left untouched on failure.
    if (best < 0 || !ksCameraCoeffTable[best].hasMatrix)
        return false;
    row = ksCameraCoeffTable[best];
    return true;
}

KsPixel ksMapToPixel(const KsVector& v, const KsMatrix& m)
{
    float in[3] = {v[0], v[1], v[2]};
    float out[3];
    m.map3(in, out);
    return KsPixel(out[0], out[1], out[2], 0.0f);
}
