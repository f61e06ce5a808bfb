#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPen>
#include <QString>
#include <QUrl>

#include <memory>

class KsAltCheckboxStyle;
class KsCustomStyle;

// The process-wide style manager: the loaded theme, a ".qss" style sheet
// and its ".qss_def" definitions, with the named colours, fonts and
// integers that widgets paint with. The style sheet refers to the
// definitions as "@name"; they are substituted before Qt reads it.
//
// A missing or unreadable theme never leaves the program unstyled: a
// missing definitions file gives the built-in values, a missing sheet the
// built-in copy of the dark theme, each with one warning in the message
// log; a line that cannot be read keeps that value's default and logs a
// warning naming the file and the line. GUI thread only.
class KsStyleManager : public QObject
{
    Q_OBJECT

public:
    // A named value of the definitions.
    struct Value
    {
        enum Type { Color, Font, Integer, Length };
        Type type = Integer;
        QColor color;
        QString family;
        int number = 0; // the integer, the length or the font's pixel size, unscaled
    };

    KsStyleManager();
    ~KsStyleManager() override;

    // The style manager, created on first use with the default theme loaded
    // and registered with the clean-up registry.
    static KsStyleManager* instance();

    // The folder "styles" beside the program or in one of the four folders
    // above it (so that the repository's styles/ is found from a build
    // folder); empty when there is none.
    static QString stylesDirectory(const QString& programDir = QString());

    // Loads the theme of that name from the styles folder.
    void loadTheme(const QString& name = QStringLiteral("dark"));
    // Loads the style sheet at the path and the definitions beside it (the
    // path followed by "_def").
    void loadStyleSheet(const QString& qssPath);
    // Makes the loaded sheet the application's style sheet, now and after
    // every later load.
    void applyToApplication();

    QColor backgroundColor() const { return colorValue(QStringLiteral("background-color")); }
    QBrush backgroundBrush() const { return QBrush(backgroundColor()); }
    QColor textColor() const { return colorValue(QStringLiteral("text-color")); }
    QPen textPen() const { return QPen(textColor()); }
    QColor selectionColor() const { return colorValue(QStringLiteral("selection-color")); }
    QColor viewportBackgroundColor() const { return colorValue(QStringLiteral("viewport-background-color")); }
    QBrush viewportBackgroundBrush() const { return QBrush(viewportBackgroundColor()); }
    QColor browserViewportBackgroundColor() const;
    QBrush browserViewportBackgroundBrush() const { return QBrush(browserViewportBackgroundColor()); }
    QPen browserViewportBackgroundPen() const { return QPen(browserViewportBackgroundColor()); }
    QFont font() const { return fontValue(QStringLiteral("font")); }
    QFont labelFont() const { return fontValue(QStringLiteral("label-font")); }
    // "dflt-font-size" in pixels, scaled and at most ksScaled(24); 0 when unset.
    int defaultFontSize() const;
    // "floating-section-margin", 0 to 10, scaled.
    int floatingSectionMargin() const;

    // Any named value of the definitions; an invalid colour, the
    // application font or 0 when the name has no value of that kind.
    QColor colorValue(const QString& name) const;
    QFont fontValue(const QString& name) const;
    int integerValue(const QString& name) const;

    // The substituted style sheet, and the folder from which a text browser
    // loads the theme's ".css" files ("message_log.css").
    QString appStyleSheet() const { return m_styleSheet; }
    QUrl appStyleSheetUrl() const { return m_styleSheetUrl; }

    KsCustomStyle* customStyle() const { return m_customStyle.get(); }
    KsAltCheckboxStyle* altCheckboxStyle() const { return m_altCheckboxStyle.get(); }

signals:
    void styleSheetLoaded();

private:
    void resetToDefaults();
    void readBuiltInDefinitions();
    void readDefinitions(const QString& path);
    void readDefinitionText(const QString& text, const QString& path);
    void readDefinition(const QString& line, const QString& path, int lineNumber);
    QString substitute(const QString& sheet, const QString& path) const;
    QString sheetText(const Value& value) const;

    QHash<QString, Value> m_values;
    QString m_styleSheet;
    QUrl m_styleSheetUrl;
    bool m_applied = false;
    std::unique_ptr<KsCustomStyle> m_customStyle;
    std::unique_ptr<KsAltCheckboxStyle> m_altCheckboxStyle;
};
