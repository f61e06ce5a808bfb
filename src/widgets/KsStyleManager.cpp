/*
 * Turns a theme, a sheet with a definitions file beside it, into the style sheet text of the
 * application. Each load resets the table m_values to the core values, lays the definition lines
 * over them, and then replaces the @names of the sheet from that table, which the colour, font and
 * number getters read too. The application receives the text only once applyToApplication has been
 * called, and from then on with each load. Every load ends with styleSheetLoaded, the signal for
 * widgets to refresh their look.
 */
#include "widgets/KsStyleManager.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsDisplayScaling.h"
#include "core/KsMessageLog.h"
#include "widgets/KsAltCheckboxStyle.h"
#include "widgets/KsCustomStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace {

KsStyleManager* g_instance = nullptr;

// The values every theme has, should even the built-in theme be unreadable.
const char* const kCoreDefinitions =
    "background-color: #2d2d2d\n"
    "text-color: #d2d2d2\n"
    "selection-color: #46698f\n"
    "viewport-background-color: #1b1b1b\n"
    "browser-viewport-background-color: #232323\n"
    "font: Sans, 12px\n"
    "label-font: Sans, 11px\n"
    "floating-section-margin: 4px\n";

const char* const kBuiltInSheet = ":/styles/dark.qss";
const char* const kBuiltInDefinitions = ":/styles/dark.qss_def";

// The kind of value that a name the program asks for must have.
bool expectedType(const QString& name, KsStyleManager::Value::Type& type)
{
    static const QHash<QString, KsStyleManager::Value::Type> types = {
        {QStringLiteral("background-color"), KsStyleManager::Value::Color},
        {QStringLiteral("text-color"), KsStyleManager::Value::Color},
        {QStringLiteral("selection-color"), KsStyleManager::Value::Color},
        {QStringLiteral("viewport-background-color"), KsStyleManager::Value::Color},
        {QStringLiteral("browser-viewport-background-color"), KsStyleManager::Value::Color},
        {QStringLiteral("font"), KsStyleManager::Value::Font},
        {QStringLiteral("label-font"), KsStyleManager::Value::Font},
        {QStringLiteral("dflt-font-size"), KsStyleManager::Value::Length},
        {QStringLiteral("floating-section-margin"), KsStyleManager::Value::Length},
    };
    // A name outside the table has no fixed kind: the caller then accepts any value that parses,
    // so themes can define names of their own for their sheets.
    auto it = types.find(name);
    if (it == types.end())
        return false;
    type = it.value();
    return true;
}

// A plain number and a pixel length may stand in for each other where a number is asked for.
bool isNumeric(KsStyleManager::Value::Type type)
{
    return type == KsStyleManager::Value::Integer || type == KsStyleManager::Value::Length;
}

// "rgb(r, g, b)" or "rgba(r, g, b, a)" with components 0..255; the alpha
// may also be a fraction 0..1.
bool parseRgb(const QString& text, QColor& color)
{
    static const QRegularExpression re(QStringLiteral(
        "^rgb(a?)\\(\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*(?:,\\s*([0-9.]+)\\s*)?\\)$"));
    const QRegularExpressionMatch m = re.match(text);
    // The "a" and the fourth component must come together: "rgb(1, 2, 3, 4)" and "rgba(1, 2, 3)"
    // both fail.
    if (!m.hasMatch() || m.captured(1).isEmpty() != m.captured(5).isEmpty())
        return false;
    const int r = m.captured(2).toInt();
    const int g = m.captured(3).toInt();
    const int b = m.captured(4).toInt();
    int a = 255;
    if (!m.captured(5).isEmpty()) {
        bool ok = false;
        const double alpha = m.captured(5).toDouble(&ok);
        if (!ok)
            return false;
        // The decimal point decides how alpha is read: "0.5" gives 127.5, rounded to 128, and
        // "1.0" gives 255, but "1" is 1 of 255 and almost transparent.
        a = m.captured(5).contains(QLatin1Char('.')) ? qRound(alpha * 255.0) : int(alpha);
    }
    if (r > 255 || g > 255 || b > 255 || a < 0 || a > 255)
        return false;
    color = QColor(r, g, b, a);
    return true;
}

// Tells the kind of a value by its form alone: "#1b1b1b" is a colour, "4" an integer, "4px" a
// length and "Sans, 12px" a font with family Sans and number 12. On false the value may be half
// filled and must not be used.
bool parseValue(const QString& text, KsStyleManager::Value& value)
{
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    static const QRegularExpression number(QStringLiteral("^(-?\\d{1,6})(px)?$"));
    static const QRegularExpression font(QStringLiteral("^\"?([^\",]+)\"?\\s*,\\s*(\\d{1,4})px$"));
    if (hex.match(text).hasMatch()) {
        value.type = KsStyleManager::Value::Color;
        value.color = QColor(text);
        return true;
    }
    if (text.startsWith(QLatin1String("rgb"))) {
        value.type = KsStyleManager::Value::Color;
        return parseRgb(text, value.color);
    }
    QRegularExpressionMatch m = number.match(text);
    if (m.hasMatch()) {
        value.type = m.captured(2).isEmpty() ? KsStyleManager::Value::Integer : KsStyleManager::Value::Length;
        value.number = m.captured(1).toInt();
        return true;
    }
    m = font.match(text);
    if (m.hasMatch()) {
        value.type = KsStyleManager::Value::Font;
        value.family = m.captured(1).trimmed();
        value.number = m.captured(2).toInt();
        return true;
    }
    return false;
}

QString readText(const QString& path, bool& ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly | QIODevice::Text);
    return ok ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

KsStyleManager::KsStyleManager()
    : m_customStyle(std::make_unique<KsCustomStyle>())
    , m_altCheckboxStyle(std::make_unique<KsAltCheckboxStyle>())
{
    resetToDefaults();
}

// Widgets given one of the manager's styles do not own it, and windows
// are deleted after the clean-up at exit: while the application lives, the
// styles go to it and die with it, after every widget.
KsStyleManager::~KsStyleManager()
{
    // The styles are released first so that the unique pointers do not delete them as well;
    // without an application the pointers keep them and delete them here.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        m_customStyle.release()->setParent(app);
        m_altCheckboxStyle.release()->setParent(app);
    }
    // A later call of instance() then builds a new manager instead of returning a deleted one.
    if (g_instance == this)
        g_instance = nullptr;
}

KsStyleManager* KsStyleManager::instance()
{
    if (!g_instance) {
        // The pointer is set before the theme loads, so a call of instance() during the load gets
        // this object and does not start another.
        g_instance = new KsStyleManager;
        KsCleanupRegistry::addObject(g_instance);
        g_instance->loadTheme();
    }
    return g_instance;
}

// Looks for a "styles" folder beside the program and in up to four folders above it: from
// app/build/bin it finds app/styles at level 2. The nearest one wins; an empty string means none
// was found.
QString KsStyleManager::stylesDirectory(const QString& programDir)
{
    QDir dir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir);
    for (int level = 0; level <= 4; ++level) {
        const QString candidate = dir.filePath(QStringLiteral("styles"));
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
        if (!dir.cdUp())
            break;
    }
    return QString();
}

void KsStyleManager::loadTheme(const QString& name)
{
    const QString dir = stylesDirectory();
    if (dir.isEmpty()) {
        KsMessageLog::warning(tr("No styles folder found beside the program; using the built-in theme"));
        loadStyleSheet(QString());
        return;
    }
    loadStyleSheet(dir + QLatin1Char('/') + name + QStringLiteral(".qss"));
}

// An empty path means the built-in theme. For "x.qss" the definitions are read from "x.qss_def",
// even when the sheet itself is missing, so they can still recolour the built-in sheet.
void KsStyleManager::loadStyleSheet(const QString& qssPath)
{
    // Clears the old theme first; otherwise names that the new one leaves out would keep the old
    // theme's values.
    resetToDefaults();
    const bool haveSheet = !qssPath.isEmpty() && QFileInfo(qssPath).isFile();
    if (!haveSheet)
        readBuiltInDefinitions(); // the names that the built-in sheet refers to
    if (!qssPath.isEmpty())
        readDefinitions(qssPath + QStringLiteral("_def"));
    if (!qssPath.isEmpty() && !haveSheet)
        KsMessageLog::warning(tr("Style sheet %1 not found; using the built-in style sheet").arg(qssPath));

    const QString sheetPath = haveSheet ? qssPath : QString::fromLatin1(kBuiltInSheet);
    bool ok = false;
    const QString sheet = readText(sheetPath, ok);
    if (!ok)
        KsMessageLog::warning(tr("Cannot read style sheet %1").arg(sheetPath));
    // Substitution comes after the definitions are read, since it takes the values from the table
    // as it stands now.
    m_styleSheet = substitute(sheet, sheetPath);
    // The closing slash marks the address as a folder; without it, resolving a relative name would
    // replace the last part of the path.
    m_styleSheetUrl = haveSheet ? QUrl::fromLocalFile(QFileInfo(sheetPath).absolutePath() + QLatin1Char('/'))
                                : QUrl(QStringLiteral("qrc:/styles/"));
    // The application gets its sheet before the signal goes out, so widgets that polish themselves
    // on the signal already see the new look.
    if (m_applied && qApp)
        qApp->setStyleSheet(m_styleSheet);
    emit styleSheetLoaded();
}

void KsStyleManager::applyToApplication()
{
    m_applied = true;
    if (qApp)
        qApp->setStyleSheet(m_styleSheet);
}

void KsStyleManager::resetToDefaults()
{
    m_values.clear();
    // The empty path marks the text as built in, which keeps readDefinition from reporting its
    // lines.
    readDefinitionText(QString::fromLatin1(kCoreDefinitions), QString());
}

// The built-in theme's values, for a theme whose definitions are missing.
void KsStyleManager::readBuiltInDefinitions()
{
    bool ok = false;
    const QString text = readText(QString::fromLatin1(kBuiltInDefinitions), ok);
    readDefinitionText(text, QString());
}

void KsStyleManager::readDefinitions(const QString& path)
{
    bool ok = false;
    const QString text = readText(path, ok);
    if (!ok) {
        KsMessageLog::warning(tr("Style definitions %1 not found; using the built-in values").arg(path));
        readBuiltInDefinitions();
        return;
    }
    readDefinitionText(text, path);
}

void KsStyleManager::readDefinitionText(const QString& text, const QString& path)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i)
        readDefinition(lines.at(i), path, i + 1);
}

// One "name: value" line; a line that cannot be read keeps the value the
// name had and is reported (unless it comes from the built-in values).
void KsStyleManager::readDefinition(const QString& rawLine, const QString& path, int lineNumber)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("//")))
        return;
    // Only the first colon splits the line. A line without one, or with nothing before it, gets an
    // empty name, which the pattern below rejects.
    const int colon = line.indexOf(QLatin1Char(':'));
    const QString name = colon > 0 ? line.left(colon).trimmed() : QString();
    static const QRegularExpression validName(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*$"));
    Value value;
    bool ok = validName.match(name).hasMatch() && parseValue(line.mid(colon + 1).trimmed(), value);
    Value::Type type;
    // A known name must have its expected kind, so "font: #ffffff" is refused.
    // "floating-section-margin: 4" passes as a number, but keeps its integer type and goes into a
    // sheet without "px".
    if (ok && expectedType(name, type))
        ok = type == value.type || (isNumeric(type) && isNumeric(value.type));
    if (!ok) {
        if (!path.isEmpty())
            KsMessageLog::warning(tr("%1, line %2: cannot read \"%3\"; the default is kept")
                                      .arg(path).arg(lineNumber).arg(line));
        return;
    }
    // A name defined twice takes the value of the later line, which is also how a theme overrides
    // the core values.
    m_values.insert(name, value);
}

// Writes a value in style sheet syntax. Fonts and lengths are scaled for the display here, while
// plain integers go out unscaled; the table itself holds the unscaled numbers.
QString KsStyleManager::sheetText(const Value& value) const
{
    switch (value.type) {
    case Value::Color:
        if (value.color.alpha() == 255)
            return value.color.name();
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(value.color.red()).arg(value.color.green()).arg(value.color.blue()).arg(value.color.alpha());
    case Value::Font:
        // The sheet's font shorthand wants the size before the family, the reverse of the
        // definition: "Sans, 12px" becomes 12px "Sans" when the scaling leaves 12 unchanged.
        return QStringLiteral("%1px \"%2\"").arg(ksScaled(value.number)).arg(value.family);
    case Value::Length:
        return QStringLiteral("%1px").arg(ksScaled(value.number));
    case Value::Integer:
        break;
    }
    return QString::number(value.number);
}

// Replaces every "@name" of the sheet by its value; an unknown name stays
// as written, which Qt then ignores, and is reported.
QString KsStyleManager::substitute(const QString& sheet, const QString& path) const
{
    static const QRegularExpression reference(QStringLiteral("@([A-Za-z][A-Za-z0-9_-]*)"));
    QString out;
    out.reserve(sheet.size());
    int last = 0;
    auto it = reference.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between two references. In "color: @text-color;" the match starts at 7,
        // so "color: " is copied, then the value; last becomes 18 and the ";" follows after the
        // loop. Inserted values are not searched for further references.
        out += sheet.midRef(last, m.capturedStart() - last);
        auto value = m_values.find(m.captured(1));
        if (value == m_values.end()) {
            const int lineNumber = sheet.leftRef(m.capturedStart()).count(QLatin1Char('\n')) + 1;
            KsMessageLog::warning(tr("%1, line %2: no value named \"%3\"").arg(path).arg(lineNumber).arg(m.captured(1)));
            out += m.captured();
        } else {
            out += sheetText(value.value());
        }
        last = m.capturedEnd();
    }
    out += sheet.midRef(last);
    return out;
}

QColor KsStyleManager::browserViewportBackgroundColor() const
{
    return colorValue(QStringLiteral("browser-viewport-background-color"));
}

int KsStyleManager::defaultFontSize() const
{
    const int size = integerValue(QStringLiteral("dflt-font-size"));
    // Zero tells the caller that the theme sets no usable size, as the core values name none.
    // Larger sizes are capped at 24 before scaling takes effect, so 30 counts as 24.
    return size <= 0 ? 0 : std::min(ksScaled(size), ksScaled(24));
}

int KsStyleManager::floatingSectionMargin() const
{
    // The limit applies to the theme's number before scaling: 15 becomes 10 and -3 becomes 0, and
    // only then is it scaled.
    return ksScaled(std::clamp(integerValue(QStringLiteral("floating-section-margin")), 0, 10));
}

// An unknown name, or one of another kind, gives an invalid QColor, which callers can test with
// isValid().
QColor KsStyleManager::colorValue(const QString& name) const
{
    auto it = m_values.find(name);
    return it != m_values.end() && it->type == Value::Color ? it->color : QColor();
}

QFont KsStyleManager::fontValue(const QString& name) const
{
    auto it = m_values.find(name);
    // Starting from the application's font keeps its weight and other traits, and makes it the
    // answer for a name without a font value.
    QFont font = QApplication::font();
    if (it != m_values.end() && it->type == Value::Font) {
        font.setFamily(it->family);
        // A definition may say "0px", but Qt accepts only pixel sizes above zero.
        font.setPixelSize(std::max(1, ksScaled(it->number)));
    }
    return font;
}

// Returns the number unscaled, and 0 for a missing or non-numeric name, so a stored 0 and a
// missing value look the same to the caller.
int KsStyleManager::integerValue(const QString& name) const
{
    auto it = m_values.find(name);
    return it != m_values.end() && isNumeric(it->type) ? it->number : 0;
}
