/*
 * Turns a template text with tokens in braces into a file name or path for one source file. expand
 * passes the same string through one group of tokens after another, and each group replaces what
 * it knows. Metadata is loaded by the first token that needs it and dropped at the end. The source
 * root, sequence number and project are kept in the image I/O defaults under the template's id,
 * and the sequence number moves on with each expansion that uses it. For a trial run, call
 * saveSequence first and restoreSequence afterwards.
 */
#include "formats/imageio/KsFileTemplate.h"

#include "core/KsPathUtils.h"
#include "formats/imageio/KsImageIODefaults.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsXmpFiles.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

const int kMaxUnique = 999;

bool isControl(QChar c)
{
    // The category also takes in 0x80 to 0x9f, which the first two tests miss.
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
}

// Braces and control characters never survive: a value cannot bring in a
// token of its own or a line break.
QString withoutBracesAndControls(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c != QLatin1Char('{') && c != QLatin1Char('}') && !isControl(c))
            out.append(c);
    }
    return out;
}

// A value that becomes part of one file name: no separators and no ".."
// either, so it cannot climb out of or into another folder.
QString cleanValue(const QString& value)
{
    QString out = withoutBracesAndControls(value);
    // Separators go before the dots are looked at, because "./." becomes ".." only once the slash
    // is gone.
    out.remove(QLatin1Char('/'));
    out.remove(QLatin1Char('\\'));
    // One pass is not enough: "a....b" becomes "a..b" and only then "a.b".
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("."));
    return out;
}

// Ignores case, so callers need to name just one spelling of a token.
bool containsAny(const QString& text, std::initializer_list<const char*> forms)
{
    for (const char* form : forms) {
        if (text.contains(QLatin1String(form), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void replaceAnyCase(QString& text, const char* token, const QString& value)
{
    text.replace(QLatin1String(token), value, Qt::CaseInsensitive);
}

// The capital form gets the value in capitals, the small form in small
// letters, and every other spelling of the mixed form the value as it is.
void replaceCased(QString& text, const char* upper, const char* lower, const char* mixed,
                  const QString& value)
{
    // The exact forms must go first, as the last replacement ignores case and would take them too.
    // With the value "Leica", "{MAKE} {make} {Make}" becomes "LEICA leica Leica".
    text.replace(QLatin1String(upper), value.toUpper(), Qt::CaseSensitive);
    text.replace(QLatin1String(lower), value.toLower(), Qt::CaseSensitive);
    text.replace(QLatin1String(mixed), value, Qt::CaseInsensitive);
}

QString removeChars(QString value, const char* chars)
{
    for (const char* c = chars; *c; ++c)
        value.remove(QLatin1Char(*c));
    return value;
}

const char kNameJunk[] = " -*()[].:,/\\";

QString makeValue(const QString& make)
{
    return removeChars(make, kNameJunk);
}

QString modelValue(QString model)
{
    static const char* const kMakers[] = {"Nikon", "Canon", "Fujifilm", "Imacon", "Kodak",
                                          "Leaf", "Leica", "Minolta", "Olympus", "Panasonic",
                                          "Pentax", "Phase One", "Samsung", "Sony"};
    // Makers are removed before the spaces, or "Phase One" would no longer be found. "NIKON D850"
    // becomes " D850" and then "D850".
    for (const char* maker : kMakers)
        model.remove(QLatin1String(maker), Qt::CaseInsensitive);
    return removeChars(model, kNameJunk);
}

QString fileNumber(const QString& path)
{
    const QString name = ksBaseName(path);
    const int n = name.size();
    // The name must end in exactly four digits with something other than a digit before them:
    // "IMG_1234" gives 1234, while "IMG_12345" and a bare "1234" give nothing.
    if (n <= 4 || name.at(n - 5).isDigit())
        return QString();
    for (int i = n - 4; i < n; ++i) {
        if (!name.at(i).isDigit())
            return QString();
    }
    return name.right(4);
}

QString shotText(const QDateTime& shot, const char* format)
{
    // An unknown time gives an empty text, so its tokens vanish without a fallback word.
    return shot.isValid() ? QLocale().toString(shot, QLatin1String(format)) : QString();
}

QString apertureText(const KsMetadata& m)
{
    double f = 0.0;
    if (m.exif.FNumber.isSet())
        f = m.exif.FNumber.value;
    else if (m.exif.ApertureValue.isSet())
        f = std::pow(2.0, m.exif.ApertureValue.value / 2.0);
    else
        return QStringLiteral("f0");
    QString digits = QString::number(f, 'f', 1);
    digits.replace(QLatin1Char('.'), QLatin1Char('_'));
    // There is a single decimal, so "_0" can only stand at the end: 8.0 becomes "8_0" and then
    // "f8", while 2.8 stays "f2_8".
    digits.remove(QLatin1String("_0"));
    return QStringLiteral("f%1").arg(digits);
}

QString orFallback(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

KsFileTemplate::KsFileTemplate(const QString& id) : m_id(id)
{
    // An id that has no entry yet gives a default state.
    const KsFileTemplateState kept = ksImageIODefaults().fileTemplates.value(id);
    m_sourceRoot = kept.sourceRoot;
    m_sequence = kept.sequence;
    // Lets restoreSequence fall back to the loaded number even when saveSequence was never called.
    m_savedSequence = m_sequence;
    m_project = kept.project;
}

KsFileTemplate::~KsFileTemplate() = default;

void KsFileTemplate::keep(const std::function<void(KsFileTemplateState&)>& change) const
{
    // Changes one field of this id's entry and leaves the others as they are; the entry is created
    // if it is missing.
    ksUpdateImageIODefaults([this, &change](KsImageIODefaults& d) { change(d.fileTemplates[m_id]); });
}

void KsFileTemplate::setSourceRoot(const QString& folder)
{
    // An empty folder means no root, and folderRest then returns the whole folder.
    m_sourceRoot = folder.isEmpty() ? QString() : ksNativePath(QFileInfo(folder).absoluteFilePath());
    keep([this](KsFileTemplateState& s) { s.sourceRoot = m_sourceRoot; });
}

void KsFileTemplate::setSequence(int sequence)
{
    m_sequence = sequence;
    keep([sequence](KsFileTemplateState& s) { s.sequence = sequence; });
}

void KsFileTemplate::setProject(const QString& project)
{
    m_project = project;
    keep([&project](KsFileTemplateState& s) { s.project = project; });
}

void KsFileTemplate::saveSequence()
{
    // Until restoreSequence, expansions count in memory only. Starting at 7, three trial names use
    // 7, 8 and 9, and restoreSequence goes back to 7.
    m_savedSequence = m_sequence;
    m_trialMode = true;
}

void KsFileTemplate::restoreSequence()
{
    m_trialMode = false;
    setSequence(m_savedSequence);
}

void KsFileTemplate::loadMetadata(KsMetadata& record, const QString& path)
{
    KsXMP packet;
    readXmpFromFile(packet, path);
    record.readFromXmp(packet);
}

QString KsFileTemplate::expand(const QString& templateText, const QString& sourcePath)
{
    // Metadata and shot time belong to one source file; leftovers would make needsMetadata skip
    // the loading for this one.
    m_metadata.reset();
    m_shotTime = QDateTime();
    m_sourcePath = ksNativePath(QFileInfo(sourcePath).absoluteFilePath());
    const QDate today = QDate::currentDate();

    QString text = templateText;
    applyFolderTokens(text);
    applyFileTokens(text);
    applyDateTokens(text, today);
    applyCameraTokens(text);
    applyTextTokens(text);
    applySequenceTokens(text);
    // Comes last because it tests whether the finished path exists, so no other token may still be
    // open in it.
    applyUniqueTokens(text);
    m_metadata.reset();
    return text;
}

// The source folder after the root, when the root is one of its folders
// (whole path components: "/shoot" is not a root of "/shoot2"). Without a
// root the whole folder.
bool KsFileTemplate::folderRest(QString& rest) const
{
    const QString folder = ksParentPath(m_sourcePath);
    if (m_sourceRoot.isEmpty()) {
        rest = folder;
        return true;
    }
    QString root = m_sourceRoot;
    // "/shoot/" and "/shoot" have to match alike. A root of "/" becomes empty here, and the rest
    // is then the whole folder.
    while (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        root.chop(1);
    if (folder.compare(root, Qt::CaseInsensitive) == 0) {
        rest.clear();
        return true;
    }
    const QString withSeparator = root + QLatin1Char('/');
    if (!folder.startsWith(withSeparator, Qt::CaseInsensitive))
        return false;
    // The rest keeps its leading separator: the root "/shoot" and the folder "/shoot/day1" give
    // "/day1".
    rest = folder.mid(root.size());
    return true;
}

void KsFileTemplate::applyFolderTokens(QString& text) const
{
    if (!containsAny(text, {"{FolderPath}", "{FolderName}"}))
        return;
    QString rest;
    const bool matched = folderRest(rest);
    // The path may hold several folders, so its separators stay; the folder name below goes
    // through cleanValue and loses them.
    const QString path = matched ? withoutBracesAndControls(rest) : tr("NoPath");
    replaceCased(text, "{FOLDERPATH}", "{folderpath}", "{FolderPath}", path);
    QString name = tr("NoFolder");
    // A file directly in the root gets an empty name; "NoFolder" is for files outside the root.
    if (matched)
        name = (!m_sourceRoot.isEmpty() && rest.isEmpty()) ? QString() : cleanValue(ksFileName(rest));
    replaceCased(text, "{FOLDERNAME}", "{foldername}", "{FolderName}", name);
}

void KsFileTemplate::applyFileTokens(QString& text) const
{
    if (containsAny(text, {"{FileName}"}))
        replaceCased(text, "{FILENAME}", "{filename}", "{FileName}",
                     cleanValue(QFileInfo(m_sourcePath).completeBaseName()));
    if (containsAny(text, {"{FileNumber}"}))
        replaceAnyCase(text, "{FileNumber}", orFallback(fileNumber(m_sourcePath), tr("NoFileNumber")));
}

void KsFileTemplate::applyDateTokens(QString& text, const QDate& today)
{
    if (containsAny(text, {"{Project}"})) {
        // The fallback stays in m_project for later expansions but is not stored, since only
        // setProject does that.
        if (m_project.isEmpty())
            m_project = tr("NoProject");
        replaceAnyCase(text, "{Project}", cleanValue(m_project));
    }
    const QLocale locale;
    replaceAnyCase(text, "{YYYY}", today.toString(QStringLiteral("yyyy")));
    // The closing brace belongs to the token, so "{MM}" does not match the start of "{MMM}".
    replaceAnyCase(text, "{MM}", today.toString(QStringLiteral("MM")));
    replaceAnyCase(text, "{DD}", today.toString(QStringLiteral("dd")));
    if (containsAny(text, {"{Mmm}"}))
        replaceCased(text, "{MMM}", "{mmm}", "{Mmm}", cleanValue(locale.toString(today, QStringLiteral("MMM"))));
    // m_shotTime is filled in by needsMetadata, so shot dates may be used only after it has
    // returned true.
    if (needsMetadata(text, {"{ShotYYYY}", "{ShotMM}", "{ShotDD}"})) {
        replaceAnyCase(text, "{ShotYYYY}", shotText(m_shotTime, "yyyy"));
        replaceAnyCase(text, "{ShotMM}", shotText(m_shotTime, "MM"));
        replaceAnyCase(text, "{ShotDD}", shotText(m_shotTime, "dd"));
    }
    if (needsMetadata(text, {"{ShotMmm}"}))
        replaceCased(text, "{SHOTMMM}", "{shotmmm}", "{ShotMmm}", cleanValue(shotText(m_shotTime, "MMM")));
}

void KsFileTemplate::applyCameraTokens(QString& text)
{
    if (needsMetadata(text, {"{Make}"})) {
        const QString make = m_metadata->tiff.Make.valueOr(QString());
        const QString value = make.isEmpty() ? tr("NoMake") : cleanValue(makeValue(make));
        replaceCased(text, "{MAKE}", "{make}", "{Make}", value);
    }
    if (needsMetadata(text, {"{Model}"})) {
        const QString model = m_metadata->tiff.Model.valueOr(QString());
        const QString value = model.isEmpty() ? tr("NoModel") : cleanValue(modelValue(model));
        replaceCased(text, "{MODEL}", "{model}", "{Model}", value);
    }
    if (needsMetadata(text, {"{FocalLen}"})) {
        const float focal = m_metadata->exif.FocalLength.valueOr(0.0f);
        // Rounded to whole millimetres: 23.6 gives "24mm", and a missing focal length "0mm".
        replaceAnyCase(text, "{FocalLen}", QStringLiteral("%1mm").arg(QString::number(focal, 'f', 0)));
    }
    if (needsMetadata(text, {"{Aperture}"}))
        replaceAnyCase(text, "{Aperture}", apertureText(*m_metadata));
    if (needsMetadata(text, {"{ISO}"})) {
        const int iso = m_metadata->exif.ISOSpeedRatings.valueOr(KsMeta_exif::ISOInfo()).speed1;
        replaceAnyCase(text, "{ISO}", QStringLiteral("iso%1").arg(iso));
    }
}

void KsFileTemplate::applyTextTokens(QString& text)
{
    struct TextToken {
        const char* forms[3];
        const char* optForms[3];
        const char* fallback;
    };
    // The plain token falls back to a word and the Opt token to nothing: without a title,
    // "{Title}" gives "NoTitle" and "{OptTitle}" disappears. The order of the rows is tied to the
    // tests on i below.
    static const TextToken kTokens[] = {
        {{"{TITLE}", "{title}", "{Title}"}, {"{OPTTITLE}", "{opttitle}", "{OptTitle}"},
         QT_TR_NOOP("NoTitle")},
        {{"{HEADLINE}", "{headline}", "{Headline}"},
         {"{OPTHEADLINE}", "{optheadline}", "{OptHeadline}"}, QT_TR_NOOP("NoHeadline")},
        {{"{CAPTION}", "{caption}", "{Caption}"},
         {"{OPTCAPTION}", "{optcaption}", "{OptCaption}"}, QT_TR_NOOP("NoCaption")},
    };
    for (int i = 0; i < 3; ++i) {
        const TextToken& t = kTokens[i];
        // The third form is enough for the test, because containsAny ignores case.
        const bool wanted = needsMetadata(text, {t.forms[2]});
        const bool optWanted = needsMetadata(text, {t.optForms[2]});
        if (!wanted && !optWanted)
            continue;
        QString value;
        if (i == 0)
            value = m_metadata->dc.title.valueOr(KsLangAlt()).defaultText();
        else if (i == 1)
            value = m_metadata->photoshop.Headline.valueOr(QString());
        else
            value = m_metadata->dc.description.valueOr(KsLangAlt()).defaultText();
        // Cleaned before the fallback is chosen, so a text made up only of removed characters
        // counts as missing.
        value = cleanValue(value);
        replaceCased(text, t.forms[0], t.forms[1], t.forms[2], orFallback(value, tr(t.fallback)));
        replaceCased(text, t.optForms[0], t.optForms[1], t.optForms[2], value);
    }
}

// Returns true when the text holds one of the tokens, and m_metadata is then set, so callers use
// it without a check. The file is not read for a template that has no such token.
bool KsFileTemplate::needsMetadata(const QString& text, std::initializer_list<const char*> forms)
{
    if (!containsAny(text, forms))
        return false;
    if (m_metadata)
        return true;
    m_metadata = std::make_unique<KsMetadata>();
    loadMetadata(*m_metadata, m_sourcePath);
    // The shot time comes from the XMP creation date, then the Photoshop date, and last from the
    // file's own creation time.
    if (m_metadata->xmpBasic.CreateDate.isSet())
        m_shotTime = m_metadata->xmpBasic.CreateDate.value.toDateTime();
    else if (m_metadata->photoshop.DateCreated.isSet())
        m_shotTime = m_metadata->photoshop.DateCreated.value.toDateTime();
    else
        m_shotTime = ksFileCreated(m_sourcePath);
    return true;
}

void KsFileTemplate::applySequenceTokens(QString& text)
{
    bool used = false;
    for (int n = 1; n <= 6; ++n) {
        const QString token = QStringLiteral("{Seq%1}").arg(n);
        if (!text.contains(token, Qt::CaseInsensitive))
            continue;
        // The digit is a minimum width: 42 gives "0042" for "{Seq4}" and "42" for "{Seq1}".
        text.replace(token, QStringLiteral("%1").arg(m_sequence, n, 10, QLatin1Char('0')),
                     Qt::CaseInsensitive);
        used = true;
    }
    // The number moves on once per expansion, after the loop, so several sequence tokens in one
    // text show the same number.
    if (!used)
        return;
    if (m_trialMode)
        ++m_sequence;
    else
        setSequence(m_sequence + 1);
}

void KsFileTemplate::applyUniqueTokens(QString& text) const
{
    if (!containsAny(text, {"{Uniq}", "{Uniq1}", "{Uniq2}", "{Uniq_v}"}))
        return;
    // Takes the first number whose path does not exist yet. If "/out/a.tif" is there,
    // "/out/a{Uniq_v}.tif" is tried as "/out/a_v1.tif" next, because "{Uniq_v}" is empty in the
    // first round. When no number up to the limit is free, the text keeps its tokens.
    for (int k = 1; k <= kMaxUnique; ++k) {
        // Each round starts from the text with its tokens, since replacing them uses them up.
        QString candidate = text;
        replaceAnyCase(candidate, "{Uniq_v}", k == 1 ? QString() : QStringLiteral("_v%1").arg(k - 1));
        replaceAnyCase(candidate, "{Uniq1}", QString::number(k));
        replaceAnyCase(candidate, "{Uniq}", QString::number(k));
        replaceAnyCase(candidate, "{Uniq2}", QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(candidate)) {
            text = candidate;
            return;
        }
    }
}
