/*
 * Writes small themes into temporary folders, loads them with KsStyleManager and checks the
 * values, the sheet after substitution and the warnings sent to the message log. A theme is a
 * sheet with @names plus a definitions file that gives the names their values. Where a file or a
 * line is unusable, the expected value comes from a second manager that loaded the built-in theme,
 * so the tests do not repeat its numbers. The last tests look for the styles folder and load the
 * shipped theme.
 */
#include "WidgetTestApp.h"

#include "core/KsDisplayScaling.h"
#include "core/KsMessageLog.h"
#include "widgets/KsStyleManager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A theme folder written by the test: "theme.qss" and "theme.qss_def".
class ThemeFolder
{
public:
    QString sheetPath() const { return m_dir.filePath(QStringLiteral("theme.qss")); }

    void writeSheet(const QByteArray& text) { write(sheetPath(), text); }
    // The suffix goes after the full file name, giving "theme.qss_def"; the manager is handed only
    // the sheet's path and finds the definitions from it.
    void writeDefinitions(const QByteArray& text) { write(sheetPath() + QStringLiteral("_def"), text); }

private:
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        // A failed ASSERT returns from this function only, not from the test that called it, and
        // compiles only because the function returns void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Deleted together with the object, so a ThemeFolder has to live until the manager has loaded
    // from it.
    QTemporaryDir m_dir;
};

// One line for each value that has an accessor under test, in differing notations: hex, rgb() and
// rgba() colours, fonts with and without quotes, and pixel sizes. The leading comment line must
// not cause a warning.
const QByteArray kDefinitions = "# test theme\n"
                                "background-color: #102030\n"
                                "text-color: rgb(200, 201, 202)\n"
                                "selection-color: rgba(1, 2, 3, 128)\n"
                                "viewport-background-color: #405060\n"
                                "browser-viewport-background-color: #708090\n"
                                "font: Serif, 14px\n"
                                "label-font: \"Mono Space\", 9px\n"
                                "dflt-font-size: 13px\n"
                                "floating-section-margin: 6px\n";

// Listens to the shared message log, so it counts warnings from anywhere, starting at its
// construction. It is therefore created just before the load under test, after any other manager
// has loaded.
struct WarningCounter
{
    WarningCounter()
        : spy(KsMessageLog::instance(), &KsMessageLog::haveWarning)
    {
    }
    QStringList texts() const
    {
        QStringList out;
        // Each recorded emission is a list of the signal's arguments, the first of which is the
        // message text.
        for (const QList<QVariant>& args : spy)
            out << args.at(0).toString();
        return out;
    }
    QSignalSpy spy;
};

} // namespace

TEST(KsStyleManager, NamedValuesAndTheirAccessors)
{
    widgetTestApp();
    ThemeFolder theme;
    theme.writeDefinitions(kDefinitions);
    theme.writeSheet("QWidget { color: @text-color; }\n");
    KsStyleManager manager;
    WarningCounter warnings;
    manager.loadStyleSheet(theme.sheetPath());
    EXPECT_EQ(0, warnings.spy.count()) << warnings.texts().join('\n').toStdString();

    struct Case
    {
        const char* name;
        // A function rather than a colour, so that brushes and pens can be reduced to their colour
        // and fit the same table. The lambdas refer to the local manager and read it only when the
        // loop below calls them.
        std::function<QColor()> accessor;
        QColor expected;
    };
    const QList<Case> colours = {
        {"backgroundColor", [&] { return manager.backgroundColor(); }, QColor(0x10, 0x20, 0x30)},
        {"backgroundBrush", [&] { return manager.backgroundBrush().color(); }, QColor(0x10, 0x20, 0x30)},
        {"textColor", [&] { return manager.textColor(); }, QColor(200, 201, 202)},
        {"textPen", [&] { return manager.textPen().color(); }, QColor(200, 201, 202)},
        {"selectionColor", [&] { return manager.selectionColor(); }, QColor(1, 2, 3, 128)},
        {"viewportBackgroundColor", [&] { return manager.viewportBackgroundColor(); }, QColor(0x40, 0x50, 0x60)},
        {"viewportBackgroundBrush", [&] { return manager.viewportBackgroundBrush().color(); }, QColor(0x40, 0x50, 0x60)},
        {"browserViewportBackgroundColor", [&] { return manager.browserViewportBackgroundColor(); }, QColor(0x70, 0x80, 0x90)},
        {"browserViewportBackgroundBrush", [&] { return manager.browserViewportBackgroundBrush().color(); }, QColor(0x70, 0x80, 0x90)},
        {"browserViewportBackgroundPen", [&] { return manager.browserViewportBackgroundPen().color(); }, QColor(0x70, 0x80, 0x90)},
    };
    for (const Case& c : colours)
        EXPECT_EQ(c.expected, c.accessor()) << c.name;
    // A brush carries a colour even with the style Qt::NoBrush, which paints nothing, so comparing
    // colours alone would not show that it fills.
    EXPECT_EQ(Qt::SolidPattern, manager.viewportBackgroundBrush().style());

    EXPECT_EQ(QStringLiteral("Serif"), manager.font().family());
    // Sizes in a theme are unscaled pixels and the accessors return them scaled for the display,
    // so the expected values go through ksScaled() as well.
    EXPECT_EQ(ksScaled(14), manager.font().pixelSize());
    EXPECT_EQ(QStringLiteral("Mono Space"), manager.labelFont().family());
    EXPECT_EQ(ksScaled(9), manager.labelFont().pixelSize());
    EXPECT_EQ(ksScaled(13), manager.defaultFontSize());
    EXPECT_EQ(ksScaled(6), manager.floatingSectionMargin());
    // 200, 201 and 202 are c8, c9 and ca in hex: an opaque colour is put into the sheet as
    // #rrggbb, whatever notation the definition used.
    EXPECT_EQ(QStringLiteral("QWidget { color: #c8c9ca; }\n"), manager.appStyleSheet());
}

TEST(KsStyleManager, SubstitutesEveryKindOfValue)
{
    widgetTestApp();
    ThemeFolder theme;
    // Neither name has an accessor in these tests; a definition can exist just for the sheet. The
    // pair differs only in the unit: "5px" is scaled, while the plain 3 goes in unchanged.
    theme.writeDefinitions(kDefinitions + "pad: 5px\ncount: 3\n");
    theme.writeSheet("a { font: @font; b: @selection-color; c: @pad; d: @count; }\n"
                     "e { f: @label-font; }");
    KsStyleManager manager;
    manager.loadStyleSheet(theme.sheetPath());
    // Fonts come out with the size before the quoted family, the reverse of the definition, and a
    // colour with an alpha below 255 keeps the rgba() form instead of #rrggbb.
    EXPECT_EQ(QStringLiteral("a { font: %1px \"Serif\"; b: rgba(1, 2, 3, 128); c: %2px; d: 3; }\n"
                             "e { f: %3px \"Mono Space\"; }")
                  .arg(ksScaled(14))
                  .arg(ksScaled(5))
                  .arg(ksScaled(9)),
              manager.appStyleSheet());
    // The closing slash marks the URL as a folder, so that a relative name resolves inside it and
    // a file name can simply be appended.
    EXPECT_EQ(QUrl::fromLocalFile(QFileInfo(theme.sheetPath()).absolutePath() + '/'), manager.appStyleSheetUrl());
}

TEST(KsStyleManager, ClampsOutOfRangeNumbers)
{
    widgetTestApp();
    struct Case
    {
        QByteArray line;
        int margin;
        int fontSize;
    };
    // Each theme defines a single value, so the other column shows its default: a scaled margin of
    // 4 and a font size of 0. Margins are held to 0 to 10, so 14 gives 10 and -3 gives 0, and font
    // sizes end at 24, so 40 gives 24. The limits apply before scaling, and a number without "px"
    // is scaled here too.
    const QList<Case> cases = {
        {"floating-section-margin: 14px\n", ksScaled(10), 0},
        {"floating-section-margin: -3\n", 0, 0},
        {"dflt-font-size: 40px\n", ksScaled(4), ksScaled(24)},
        {"dflt-font-size: 24\n", ksScaled(4), ksScaled(24)},
        {"dflt-font-size: 0\n", ksScaled(4), 0},
    };
    for (const Case& c : cases) {
        ThemeFolder theme;
        theme.writeDefinitions(c.line);
        theme.writeSheet("");
        KsStyleManager manager;
        manager.loadStyleSheet(theme.sheetPath());
        EXPECT_EQ(c.margin, manager.floatingSectionMargin()) << c.line.constData();
        EXPECT_EQ(c.fontSize, manager.defaultFontSize()) << c.line.constData();
    }
}

TEST(KsStyleManager, MalformedLinesKeepTheirDefaultsWithOneWarningEach)
{
    widgetTestApp();
    KsStyleManager defaults;
    defaults.loadStyleSheet(QString()); // the built-in theme

    ThemeFolder theme;
    theme.writeDefinitions("text-color: #123456\n"
                           "background-color: #12345\n"      // line 2: too few digits
                           "viewport-background-color: 12\n" // line 3: a number is no colour
                           "font: Serif\n"                   // line 4: no size
                           "no colon here\n"                 // line 5
                           "selection-color: rgb(300, 0, 0)\n"); // line 6: out of range
    theme.writeSheet("");
    KsStyleManager manager;
    WarningCounter warnings;
    manager.loadStyleSheet(theme.sheetPath());

    EXPECT_EQ(QColor(0x12, 0x34, 0x56), manager.textColor()) << "good lines are read";
    EXPECT_EQ(defaults.backgroundColor(), manager.backgroundColor());
    EXPECT_EQ(defaults.viewportBackgroundColor(), manager.viewportBackgroundColor());
    EXPECT_EQ(defaults.font().family(), manager.font().family());
    EXPECT_EQ(defaults.selectionColor(), manager.selectionColor());
    const QStringList texts = warnings.texts();
    // Stops the test on a wrong count, since the loop below pairs the warnings with the lines by
    // position.
    ASSERT_EQ(5, texts.size()) << texts.join('\n').toStdString();
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(texts.at(i).contains(theme.sheetPath() + "_def")) << texts.at(i).toStdString();
        const int line = i < 4 ? i + 2 : 6;
        EXPECT_TRUE(texts.at(i).contains(QStringLiteral("line %1").arg(line))) << texts.at(i).toStdString();
    }
}

TEST(KsStyleManager, MissingFilesFallBackToTheBuiltInThemeWithOneWarningEach)
{
    widgetTestApp();
    KsStyleManager defaults;
    defaults.loadStyleSheet(QString());
    // An empty built-in sheet would make the comparisons further down pass without showing
    // anything.
    ASSERT_FALSE(defaults.appStyleSheet().isEmpty());
    EXPECT_FALSE(defaults.appStyleSheet().contains('@')) << "every name of the built-in sheet has a value";

    {
        SCOPED_TRACE("definitions missing");
        ThemeFolder theme;
        theme.writeSheet("QWidget { color: @text-color; }");
        KsStyleManager manager;
        WarningCounter warnings;
        manager.loadStyleSheet(theme.sheetPath());
        EXPECT_EQ(1, warnings.spy.count());
        EXPECT_EQ(defaults.textColor(), manager.textColor());
        // The theme's own sheet is kept and only the value is the built-in one. QColor::name()
        // gives the #rrggbb form that substitution uses for opaque colours.
        EXPECT_EQ(QStringLiteral("QWidget { color: %1; }").arg(defaults.textColor().name()), manager.appStyleSheet());
    }
    {
        SCOPED_TRACE("sheet missing");
        ThemeFolder theme;
        theme.writeDefinitions("text-color: #010203\n");
        KsStyleManager manager;
        WarningCounter warnings;
        manager.loadStyleSheet(theme.sheetPath());
        EXPECT_EQ(1, warnings.spy.count());
        EXPECT_EQ(QColor(1, 2, 3), manager.textColor()) << "the definitions still count";
        // The colour turns up in the built-in sheet, so that sheet is filled from the theme's
        // definitions; names the theme does not define take their built-in values, which leaves no
        // '@' behind.
        EXPECT_TRUE(manager.appStyleSheet().contains(QStringLiteral("#010203")));
        EXPECT_FALSE(manager.appStyleSheet().contains('@'));
    }
    {
        SCOPED_TRACE("both missing");
        QTemporaryDir empty;
        KsStyleManager manager;
        WarningCounter warnings;
        manager.loadStyleSheet(empty.filePath(QStringLiteral("none.qss")));
        // One warning for the sheet and one for the definitions, as each file is looked for on its
        // own.
        EXPECT_EQ(2, warnings.spy.count());
        EXPECT_EQ(defaults.appStyleSheet(), manager.appStyleSheet());
        EXPECT_EQ(defaults.backgroundColor(), manager.backgroundColor());
    }
}

TEST(KsStyleManager, UnknownNamesInTheSheetAreReported)
{
    widgetTestApp();
    ThemeFolder theme;
    theme.writeDefinitions(kDefinitions);
    // The unknown name stands on the second line of the sheet, which the warning must name. The
    // name itself stays in the sheet as written instead of being replaced by nothing.
    theme.writeSheet("a { }\nb { color: @no-such-name; }\n");
    KsStyleManager manager;
    WarningCounter warnings;
    manager.loadStyleSheet(theme.sheetPath());
    ASSERT_EQ(1, warnings.spy.count());
    EXPECT_TRUE(warnings.texts().at(0).contains(QStringLiteral("line 2")));
    EXPECT_TRUE(manager.appStyleSheet().contains(QStringLiteral("@no-such-name")));
}

TEST(KsStyleManager, EmitsStyleSheetLoadedOncePerLoad)
{
    widgetTestApp();
    ThemeFolder theme;
    theme.writeDefinitions(kDefinitions);
    theme.writeSheet("");
    KsStyleManager manager;
    QSignalSpy loaded(&manager, &KsStyleManager::styleSheetLoaded);
    manager.loadStyleSheet(theme.sheetPath());
    EXPECT_EQ(1, loaded.count());
    manager.loadStyleSheet(theme.sheetPath() + "-missing");
    EXPECT_EQ(2, loaded.count()) << "also a load that falls back";
}

TEST(KsStyleManager, ReloadStartsFromTheDefaults)
{
    widgetTestApp();
    ThemeFolder first;
    first.writeDefinitions("viewport-background-color: #010101\n");
    first.writeSheet("");
    ThemeFolder second;
    second.writeDefinitions("text-color: #020202\n");
    second.writeSheet("");
    KsStyleManager manager;
    // Read before any load: a new manager already holds the built-in values. The second theme
    // leaves this colour undefined, so a value kept from the first load would show.
    const QColor builtIn = manager.viewportBackgroundColor();
    manager.loadStyleSheet(first.sheetPath());
    EXPECT_EQ(QColor(1, 1, 1), manager.viewportBackgroundColor());
    manager.loadStyleSheet(second.sheetPath());
    EXPECT_EQ(builtIn, manager.viewportBackgroundColor()) << "nothing is left of the first theme";
}

TEST(KsStyleManager, FindsTheStylesFolderUpToFourLevelsAbove)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("styles"));
    QDir(root.path()).mkpath(QStringLiteral("a/b/c/d/e"));
    const QString styles = QDir::cleanPath(root.filePath(QStringLiteral("styles")));
    EXPECT_EQ(styles, KsStyleManager::stylesDirectory(root.path()));
    // From a/b/c/d the search climbs d, c, b, a and reaches the root at the fourth step, the last
    // one allowed. Starting from e the root is five steps up, so the result is empty.
    EXPECT_EQ(styles, KsStyleManager::stylesDirectory(root.filePath(QStringLiteral("a/b/c/d"))));
    EXPECT_EQ(QString(), KsStyleManager::stylesDirectory(root.filePath(QStringLiteral("a/b/c/d/e"))));
}

TEST(KsStyleManager, InstanceLoadsTheShippedDarkTheme)
{
    widgetTestApp();
    KsStyleManager* manager = KsStyleManager::instance();
    EXPECT_EQ(manager, KsStyleManager::instance());
    EXPECT_TRUE(manager->appStyleSheetUrl().isLocalFile()) << "styles/ is found from the build folder";
    // The folder URL ends in a slash, so the file name can be appended directly. The style sheet
    // for the log is expected beside the theme, with the class names checked below.
    QFile css(manager->appStyleSheetUrl().toLocalFile() + QStringLiteral("message_log.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QByteArray text = css.readAll();
    for (const char* name : {".LogText", ".LogHeadingBackground", ".LogWarningTag", ".LogErrorTag"})
        EXPECT_TRUE(text.contains(name)) << name;
    EXPECT_NE(nullptr, manager->customStyle());
    EXPECT_NE(nullptr, manager->altCheckboxStyle());
}
