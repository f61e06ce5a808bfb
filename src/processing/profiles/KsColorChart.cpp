/*
 * Reads a colour chart from text into patches and measures their colours on an image. Loading runs
 * in a fixed order: the header gives the spectral grid and sensor set the patches need, the data
 * gives the patches, and normalise scales their rectangles to the unit square. From then on the
 * four corners place the chart on the image, and setCorners derives each patch's polygon from
 * them. The measurePatch overloads share measureScaled and differ in how they fetch pixels and at
 * what scale.
 */
#include "processing/profiles/KsColorChart.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsTextScanner.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsPolygonPixels.h"
#include "processing/profiles/KsRawPlaneRaster.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsRaster.h"
#include "raster/KsRectContents.h"

#include <QFile>
#include <QTextCodec>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Most spectral values a chart's grid may call for.
const int kMaxSpectrumValues = 10000;

using Fetch = std::function<KsRefPtr<KsChunkyData>(const KsRect&)>;

// UTF-8 unless a byte-order mark says otherwise; Latin-1 when the bytes
// are not valid UTF-8.
QString decodeChartText(const QByteArray& bytes)
{
    // With a null default, codecForUtfText returns a codec only when the bytes start with a
    // byte-order mark.
    if (QTextCodec* bom = QTextCodec::codecForUtfText(bytes, nullptr))
        return bom->toUnicode(bytes);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Remaining characters mean a sequence cut off at the end. A Latin-1 "é" is the single byte
    // E9, which is not valid UTF-8 before plain text, so one such letter turns the whole text to
    // Latin-1.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return QString::fromLatin1(bytes);
    return text;
}

[[noreturn]] void throwExpected(const QString& what, int index)
{
    throw KsEx(QStringLiteral("Expected '%1' at index %2").arg(what).arg(index));
}

// A number: optional sign, at least one digit, then the scanner's own
// fraction and exponent rules.
float readNumber(KsTextScanner& s)
{
    // Looks ahead for a digit, then goes back to the start so that readDouble sees the sign again.
    // "-3" passes, while ".5" and "nan" are refused.
    s.skipSpace(true);
    const int start = s.position();
    QChar c = s.next(false);
    if (c == QLatin1Char('+') || c == QLatin1Char('-'))
        c = s.next(false);
    if (!c.isDigit())
        throwExpected(QStringLiteral("0-9"), s.position());
    s.setPosition(start);
    return float(s.readDouble());
}

// Kept in floating point: a grid from a damaged file can call for more
// values than an int holds, so the caller bounds it before converting.
double spectrumValueCount(float start, float end, float interval)
{
    // Counts both ends of the grid and rounds to the nearest step: 400 to 700 by 10 gives
    // floor(31.5) = 31. The extra half absorbs rounding in the division, so 29.9999 steps still
    // give 31.
    return std::floor(double((end - start) / interval + 1.5f));
}

// Reads x, y, width and height up to the closing parenthesis; the caller has read the opening one.
// "10 20 5 5)" gives a rectangle from (10, 20) to (15, 25).
KsRectF entryRect(KsTextScanner& s)
{
    const float x = readNumber(s);
    const float y = readNumber(s);
    const float w = readNumber(s);
    const float h = readNumber(s);
    s.expectText(QStringLiteral(")"));
    return KsRectF(x, y, x + w, y + h);
}

} // namespace

KsColorChart::KsColorChart() = default;

void KsColorChart::clear()
{
    m_patches.clear();
    m_name.clear();
    m_description.clear();
    m_filePath.clear();
    m_measurementDate = QDate();
    m_spectrumStart = m_spectrumEnd = m_spectrumInterval = 0.0f;
    m_sensorSet.clear();
}

void KsColorChart::load(const QString& path)
{
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KsEx(QStringLiteral("%1: Open failed").arg(path));
    const QByteArray bytes = file.readAll();
    try {
        loadBytes(bytes);
    } catch (const KsEx& e) {
        // Puts the path in front of the parser's message. After a failure the chart keeps what was
        // read up to then, but no file path.
        throw KsEx(QStringLiteral("%1: %2").arg(path, e.message()));
    }
    // Set last, because loadText clears the path along with everything else.
    m_filePath = path;
}

void KsColorChart::loadBytes(const QByteArray& bytes)
{
    loadText(decodeChartText(bytes));
}

void KsColorChart::loadText(const QString& text)
{
    clear();
    KsTextScanner s(text);
    readHeader(s);
    readData(s);
    normalise();
}

// Reads "keyword:" items until "data:" or the end of the text; case does not matter in keywords.
// The spectrum has to come before "data:", since readSpectrum needs its grid.
void KsColorChart::readHeader(KsTextScanner& s)
{
    bool haveSpectrum = false;
    for (;;) {
        s.skipSpace(true);
        if (s.atEnd())
            break;
        if (s.peek() == QLatin1Char('#')) {
            s.skipLine();
            continue;
        }
        const QString keyword = s.readUntil(QLatin1Char(':'), false).toLower();
        if (keyword == QLatin1String("data"))
            break;
        readHeaderItem(s, keyword);
        haveSpectrum = haveSpectrum || keyword == QLatin1String("spectrum");
    }
    if (!haveSpectrum)
        throw KsEx("Spectrum range and interval not specified");
}

void KsColorChart::readHeaderItem(KsTextScanner& s, const QString& keyword)
{
    if (keyword == QLatin1String("chartname")) {
        m_name = s.readUntil(QLatin1Char('\n'), false).trimmed();
    } else if (keyword == QLatin1String("measurementdate")) {
        const QDate date = s.readDate();
        m_measurementDate = date.isValid() ? date : QDate();
    } else if (keyword == QLatin1String("description")) {
        m_description = s.readQuotedString().simplified();
    } else if (keyword == QLatin1String("spectrum")) {
        const float start = readNumber(s);
        const float end = readNumber(s);
        const float interval = readNumber(s);
        // Infinities and NaN are refused first, because comparisons with NaN are false and would
        // let it through the range tests.
        if (!std::isfinite(start) || !std::isfinite(end) || start >= end)
            throw KsEx("Invalid spectrum range");
        // The interval must also fit the range, and the grid stay bounded.
        if (!std::isfinite(interval) || interval <= 0.0f || interval >= start || interval >= end ||
            interval > end - start || spectrumValueCount(start, end, interval) > kMaxSpectrumValues)
            throw KsEx("Invalid spectrum interval");
        // Stored only after all checks have passed. As the interval is above zero and below the
        // start, the start is above zero too, and the bounded count makes the conversion to int in
        // readSpectrum fit.
        m_spectrumStart = start;
        m_spectrumEnd = end;
        m_spectrumInterval = interval;
    } else if (keyword == QLatin1String("sprof")) {
        readSensorSet(s);
    } else {
        throw KsEx(QStringLiteral("Unknown keyword '%1'").arg(keyword));
    }
}

// Collects the names between the brackets, separated by space; a name given twice counts once.
void KsColorChart::readSensorSet(KsTextScanner& s)
{
    s.expectText(QStringLiteral("["));
    for (;;) {
        s.skipSpace(true);
        if (s.peek() == QLatin1Char(']')) {
            s.next();
            return;
        }
        const QString word = s.readIdentifier(false);
        // An empty word means a character that cannot begin a name. Throwing here also keeps the
        // loop from standing still on it.
        if (word.isEmpty())
            throw KsEx(QStringLiteral("Invalid character '%1' in the sensor list at index %2")
                           .arg(s.peek())
                           .arg(s.position() + 1));
        m_sensorSet.insert(word, true);
    }
}

void KsColorChart::readData(KsTextScanner& s)
{
    for (;;) {
        s.skipSpace(true);
        if (s.atEnd())
            return;
        if (s.peek() == QLatin1Char('#')) {
            s.skipLine();
            continue;
        }
        readPatch(s);
    }
}

// Takes two forms. "[*(x y w h)]" is a flat-field patch with neither name nor spectrum, so it
// returns early; the other has a name, a rectangle, an optional "Gloss" and the spectrum in
// parentheses.
void KsColorChart::readPatch(KsTextScanner& s)
{
    s.expect(QLatin1Char('['));
    KsColorSample patch;
    if (s.peek() == QLatin1Char('*')) {
        s.next();
        s.expectText(QStringLiteral("("));
        patch.setRect(entryRect(s));
        s.expectText(QStringLiteral("]"));
        patch.setFlatField(true);
        m_patches.append(patch);
        return;
    }
    patch.setName(s.readUntil(QLatin1Char('('), false).trimmed());
    patch.setRect(entryRect(s));
    patch.setGloss(s.matchWord(QStringLiteral("Gloss"), true, false));
    s.expectText(QStringLiteral("("));
    readSpectrum(s, patch);
    s.expectText(QStringLiteral("]"));
    // Without a sensor list in the header, every named patch belongs to the set.
    patch.setInSensorSet(m_sensorSet.isEmpty() || m_sensorSet.contains(patch.name()));
    // Has to follow readSpectrum, because the reference colour is computed from the values just
    // read.
    patch.setReferenceLab(patch.spectrum().toLabD50());
    m_patches.append(patch);
}

void KsColorChart::readSpectrum(KsTextScanner& s, KsColorSample& patch)
{
    const int expected = int(spectrumValueCount(m_spectrumStart, m_spectrumEnd, m_spectrumInterval));
    KsSpectrum& spectrum = patch.spectrum();
    spectrum.clear();
    int count = 0;
    for (;;) {
        const float value = readNumber(s);
        // Wavelengths are computed from the index and not summed up, so errors do not build up:
        // from 400 by 10, index 3 is 430. Surplus values are counted but not stored, so a long
        // list costs no memory before it is refused.
        if (count < expected)
            spectrum.addSample(m_spectrumStart + float(count) * m_spectrumInterval, value);
        ++count;
        const QChar c = s.next(false);
        if (c == QLatin1Char(')'))
            break;
        if (!c.isSpace())
            throwExpected(QStringLiteral(")"), s.position());
    }
    // The patch is still added, with its spectrum emptied, so a chart left by this failure ends
    // with the sample named in the message.
    if (count != expected) {
        spectrum.clear();
        m_patches.append(patch);
        throw KsEx(QStringLiteral("Wrong number of spectrum items for sample '%1'").arg(patch.name()));
    }
}

// Scales the rectangles to their common bounding box. With a box from (10, 20) to (110, 70), a
// patch from (30, 30) to (40, 40) becomes (0.2, 0.2) to (0.3, 0.4). Empty rectangles do not widen
// the box but are scaled with the rest.
void KsColorChart::normalise()
{
    KsRectF u;
    bool any = false;
    for (const KsColorSample& p : m_patches) {
        const KsRectF& r = p.rect();
        if (r.isEmpty())
            continue;
        u = any ? KsRectF::united(u, r) : r;
        any = true;
    }
    // The lower bound avoids a division by zero when the chart has no extent or no patches.
    const float w = std::max(u.x2 - u.x1, 1e-8f);
    const float h = std::max(u.y2 - u.y1, 1e-8f);
    for (KsColorSample& p : m_patches) {
        p.resetState();
        const KsRectF& r = p.rect();
        p.setRect(KsRectF((r.x1 - u.x1) / w, (r.y1 - u.y1) / h, (r.x2 - u.x1) / w, (r.y2 - u.y1) / h));
    }
    // Starting with the box itself as corners puts the polygons where the file had its rectangles,
    // in the file's units, until the chart is placed on an image.
    setCorners(KsPointF(u.x1, u.y1), KsPointF(u.x2, u.y1), KsPointF(u.x2, u.y2), KsPointF(u.x1, u.y2));
}

// The corners go round the outline in the order mapPoint expects: the images of (0, 0), (1, 0),
// (1, 1) and (0, 1). Polygons are rebuilt here, so a change of corners that bypassed this method
// would leave them stale.
void KsColorChart::setCorners(const KsPointF& c0, const KsPointF& c1, const KsPointF& c2, const KsPointF& c3)
{
    m_corners[0] = c0;
    m_corners[1] = c1;
    m_corners[2] = c2;
    m_corners[3] = c3;
    for (KsColorSample& p : m_patches)
        p.setPolygon(mapRect(p.rect()));
}

// Turns the corners a quarter circle about their mean, clockwise where y points down. For a square
// from (0, 0) to (2, 2), the corner at (0, 0) moves to (2, 0). The outline itself turns, so an
// oblong chart covers a different part of the image afterwards.
void KsColorChart::rotate90()
{
    KsPointF c(0.0f, 0.0f);
    for (const KsPointF& p : m_corners)
        c += p;
    c = KsPointF(c.x / 4.0f, c.y / 4.0f);
    KsPointF turned[4];
    for (int i = 0; i < 4; ++i) {
        const KsPointF& p = m_corners[i];
        turned[i] = KsPointF(c.x - (p.y - c.y), c.y + (p.x - c.x));
    }
    setCorners(turned[0], turned[1], turned[2], turned[3]);
}

// Only swaps opposite corners: the outline stays where it is and the patches change ends, with no
// rounding.
void KsColorChart::rotate180()
{
    // Copies: setCorners writes the corners it is handed.
    const KsPointF c0 = m_corners[0], c1 = m_corners[1], c2 = m_corners[2], c3 = m_corners[3];
    setCorners(c2, c3, c0, c1);
}

// Blends the corners bilinearly: u runs along the edges from corner 0 to 1 and from 3 to 2, and v
// goes from the first edge to the second. The point (0.5, 0.5) lands on the mean of the four
// corners.
KsPointF KsColorChart::mapPoint(const KsPointF& q) const
{
    const float u = q.x, v = q.y;
    const KsPointF* c = m_corners;
    const float x = (1.0f - v) * ((1.0f - u) * c[0].x + u * c[1].x) + v * ((1.0f - u) * c[3].x + u * c[2].x);
    const float y = (1.0f - v) * ((1.0f - u) * c[0].y + u * c[1].y) + v * ((1.0f - u) * c[3].y + u * c[2].y);
    return KsPointF(x, y);
}

KsPolygon KsColorChart::mapRect(const KsRectF& r) const
{
    return KsPolygon(mapPoint(KsPointF(r.x1, r.y1)), mapPoint(KsPointF(r.x2, r.y1)), mapPoint(KsPointF(r.x2, r.y2)),
                     mapPoint(KsPointF(r.x1, r.y2)));
}

// Returns the first patch containing the point, so where patches overlap the earlier one wins, or
// -1 for none. The bounds are tested first to spare most patches the polygon test.
int KsColorChart::patchAt(const KsPointF& p) const
{
    for (int i = 0; i < m_patches.size(); ++i) {
        const KsColorSample& patch = m_patches[i];
        if (patch.bounds().contains(p) && patch.polygon().size() >= 3 && patch.polygon().containsConvex(p))
            return i;
    }
    return -1;
}

void KsColorChart::resetTargets()
{
    for (KsColorSample& p : m_patches)
        p.resetTarget();
}

namespace {

// The polygon with its x and y scaled apart.
KsPolygon scaledPolygon(const KsPolygon& polygon, float sx, float sy)
{
    KsPolygon out;
    for (const KsPointF& p : polygon)
        out.append(KsPointF(p.x * sx, p.y * sy));
    return out;
}

// Whether the patch's sample area lies wholly on an image of level-0 size
// width x height.
bool sampleAreaInside(const KsColorSample& patch, int32_t width, int32_t height)
{
    const KsPolygon& area = patch.innerPolygon();
    if (area.isEmpty())
        return false;
    // Written as a negated "inside" so that a NaN coordinate, which fails every comparison, counts
    // as outside. Points exactly on the image's edge count as inside.
    for (const KsPointF& p : area)
        if (!(p.x >= 0.0f && p.y >= 0.0f && p.x <= float(width) && p.y <= float(height)))
            return false;
    return true;
}

// Measures one patch of an image of level-0 size width x height whose
// pixels come from fetch at the given scales (horizontal and vertical),
// within extent (the fetched level's size).
void measureScaled(KsColorSample& patch, int32_t width, int32_t height, float sx, float sy, const KsRect& extent,
                   const Fetch& fetch)
{
    patch.resetState();
    const KsPointF centre = patch.centroid();
    // The offset from the image centre is in level-0 pixels, whatever the scale of the fetched
    // pixels.
    patch.setOffset(centre.x - float(width / 2), centre.y - float(height / 2));
    const KsRect b = patch.bounds().toRect();
    // Converting to int cuts off fractions, so the rectangle is widened by a pixel on each side:
    // bounds of 101 to 151 at scale 0.5 become 50 to 75, then 49 to 76. Clipping to the extent
    // keeps fetch from being asked for pixels that do not exist.
    KsRect r(int32_t(float(b.left) * sx), int32_t(float(b.top) * sy), int32_t(float(b.right) * sx),
             int32_t(float(b.bottom) * sy));
    r = KsRect(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    r = KsRect::intersected(r, extent);
    KsPixel median(0.0f, 0.0f, 0.0f, 0.0f);
    bool found = false;
    // The inside test uses unscaled level-0 coordinates, matching width and height, and comes
    // before the fetch so that no pixels are computed for a patch that cannot be measured.
    if (!r.isEmpty() && sampleAreaInside(patch, width, height)) {
        const KsRefPtr<KsChunkyData> pixels = fetch(r);
        // Brings the polygon to the scale of the fetched pixels. The corner of r is passed along
        // because the block starts there and not at the image's origin.
        const KsPolygon polygon = scaledPolygon(patch.polygon(), sx, sy);
        found = ksPolygonMedian(ksPolygonPixels(polygon, *pixels, KsPoint(r.left, r.top)), median);
    }
    if (!found) {
        // The patch leaves the image: what lies on it is no measure of its
        // colour. The negative value keeps it clipped, and so out of every
        // fit, when the profiles mark their clipped patches again.
        patch.setMeasured(KsPixel(-1.0f, -1.0f, -1.0f, 0.0f));
        return;
    }
    patch.setMeasured(median);
}

} // namespace

void KsColorChart::measure(KsRaster* raster, KsStatus* status, KsReadLocker& lock)
{
    for (KsColorSample& p : m_patches)
        measurePatch(raster, p, status, lock);
}

void KsColorChart::measurePatch(KsRaster* raster, KsColorSample& patch, KsStatus* status, KsReadLocker& lock)
{
    const int32_t width = raster->levelWidth(0), height = raster->levelHeight(0);
    // A raster with raw planes is measured on those, not on its rendered pixels, which the general
    // path below uses.
    if (auto* raw = dynamic_cast<KsRawPlaneRaster*>(raster)) {
        measurePatch(*raw, width, height, patch, lock);
        return;
    }
    KsCalcStatus calc;
    // Carries over a cancellation that has already happened; the status may be null.
    if (status && status->isCancelled())
        calc.abort.store(true);
    measureScaled(patch, width, height, 1.0f, 1.0f, KsRect(0, 0, width, height), [&](const KsRect& r) {
        KsRectContents contents;
        contents.level = 0;
        contents.rect = r;
        return raster->calcChunky(contents, calc, lock);
    });
}

void KsColorChart::measurePatch(KsRawPlaneRaster& raw, int32_t width, int32_t height, KsColorSample& patch,
                                KsReadLocker& lock)
{
    // The raw planes hold one pixel per 2 x 2 cell of photosites: half the
    // image's size, unless the image stretches them to square pixels or
    // is the half-size conversion; the ratio of the sizes maps every case.
    const KsRect extent(0, 0, raw.rawPlaneWidth(lock), raw.rawPlaneHeight(lock));
    // An image 6000 wide with planes 3000 wide gives 0.5. The fixed 0.5 only avoids dividing by
    // zero for an image without size.
    const float sx = width > 0 ? float(extent.width()) / float(width) : 0.5f;
    const float sy = height > 0 ? float(extent.height()) / float(height) : 0.5f;
    measureScaled(patch, width, height, sx, sy, extent, [&](const KsRect& r) {
        const KsRefPtr<KsPlanarData> planes = raw.calcRawPlanes(r, nullptr, lock);
        // The loops below read four rows across the whole of r with no checks of their own, so
        // planes that are too few or too small have to be refused here.
        if (!planes || planes->planes < 4 || planes->width < r.width() || planes->height < r.height())
            throw KsEx("KsColorChart: the raw planes do not cover the patch");
        // Red, the first green and blue make the colour; the second green
        // rides along as the fourth component.
        const KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(r.width(), r.height());
        for (int32_t y = 0; y < r.height(); ++y) {
            KsPixel* dst = chunky->pixelAt(y, 0);
            const float *p0 = planes->row(0, y), *p1 = planes->row(1, y);
            const float *p2 = planes->row(2, y), *p3 = planes->row(3, y);
            // Blue is plane 3 and the second green plane 2, which is why the last two are taken in
            // swapped order.
            for (int32_t x = 0; x < r.width(); ++x)
                dst[x] = KsPixel(p0[x], p1[x], p3[x], p2[x]);
        }
        return chunky;
    });
}

// Measures an image already in memory, at its full scale. measureScaled has clipped r to the
// image, so the row copies stay within it.
void KsColorChart::measurePatch(const KsChunkyData& image, KsColorSample& patch)
{
    measureScaled(patch, image.width, image.height, 1.0f, 1.0f, KsRect(0, 0, image.width, image.height),
                  [&](const KsRect& r) {
                      const KsRefPtr<KsChunkyData> part = KsChunkyData::create(r.width(), r.height());
                      for (int32_t y = 0; y < r.height(); ++y)
                          std::copy_n(image.pixelAt(r.top + y, r.left), r.width(), part->pixelAt(y, 0));
                      return part;
                  });
}
