/*
 * Fills the application menu and runs the box behind each entry. The actions call the public slots
 * of this class, and the boxes take the first main window as parent, looked up at the time of the
 * call. Quitting goes through KsApplication::requestQuit(), where a main window can still refuse.
 */
#include "app/KsAppMenu.h"

#include "app/KsAppearanceDlg.h"
#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "core/KsMessageLog.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPreferencesDlg.h"
#include "widgets/KsTextBox.h"

#include <QAction>

#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <libraw/libraw.h>
#include <tiffio.h>

#ifndef SORVANE_EXEMPI_VERSION
// A build that defines this has to include the quotes: QStringLiteral takes a string literal, not
// bare text.
#define SORVANE_EXEMPI_VERSION ""
#endif

KsAppMenu::KsAppMenu(QWidget* parent)
    : KsMenu(parent)
{
    setObjectName(QStringLiteral("app_menu"));
    m_preferences = addAction(tr("Preferences..."), this, &KsAppMenu::showPreferences);
    m_appearance = addAction(tr("Change appearance..."), this, &KsAppMenu::changeAppearance);
    m_messageLog = addAction(tr("Message log..."), this, &KsAppMenu::showMessageLog);
    addSeparator();
    m_help = addAction(tr("Help"), this, &KsAppMenu::showHelp);
    m_about = addAction(tr("About Sorvane..."), this, &KsAppMenu::showAbout);
    addSeparator();
    m_quit = addAction(tr("Quit"), this, &KsAppMenu::quit);
}

KsAppMenu::~KsAppMenu() = default;

QWidget* KsAppMenu::boxParent() const
{
    KsApplication* app = KsApplication::instance();
    return app ? app->mainWindow(-1) : nullptr;
}

void KsAppMenu::showPreferences()
{
    KsPreferencesDlg dialog;
    // The factories run at each opening, so the dialog gets fresh pages, added in registration
    // order.
    for (const KsApplication::PreferencePage& page : KsApplication::preferencePages())
        dialog.addPage(page.create(), page.title, page.helpPage);
    dialog.run(boxParent());
}

void KsAppMenu::changeAppearance()
{
    KsAppearanceDlg dialog;
    dialog.run(boxParent());
}

void KsAppMenu::showMessageLog()
{
    KsTextBox::showText(boxParent(), tr("Message log"), KsMessageLog::toHtml(), QStringLiteral("message_log.css"),
                        true, tr("Close"));
}

void KsAppMenu::showHelp()
{
    if (!KsHelpBrowser::showPage(QStringLiteral("index.htm")))
        KsMessageBox::showWarning(boxParent(), tr("The documentation was not found."), tr("Help"));
}

QString KsAppMenu::aboutText()
{
    const QString version = QStringLiteral("%1 %2").arg(KsApplication::applicationName(),
                                                         KsApplication::applicationVersion());
    // The version is one number: 3050 would show as 3.5, since 3050 / 1000 is 3 and 50 / 10 is 5.
    const int lcms = cmsGetEncodedCMMversion();
    QString text = QStringLiteral("<p><b>%1</b><br>%2</p>").arg(version.toHtmlEscaped(),
                                                                   tr("Built %1").arg(KsApplication::buildDate()));
    // JPEG_LIB_VERSION counts tenths, so 62 prints as 6.2. TIFFGetVersion() returns several lines,
    // the first with the library's name and version, which is why the last entry has no label and
    // keeps one line.
    text += QStringLiteral("<p>Qt %1<br>Little CMS %2.%3<br>LibRaw %4<br>exempi %5<br>libjpeg %6<br>%7</p>")
                .arg(QString::fromLatin1(qVersion()))
                .arg(lcms / 1000)
                .arg((lcms % 1000) / 10)
                .arg(QString::fromLatin1(libraw_version()))
                .arg(QStringLiteral(SORVANE_EXEMPI_VERSION))
                .arg(JPEG_LIB_VERSION / 10.0, 0, 'f', 1)
                .arg(QString::fromLatin1(TIFFGetVersion()).section(QLatin1Char('\n'), 0, 0).toHtmlEscaped());
    return text;
}

void KsAppMenu::showAbout()
{
    KsMessageBox::showInformation(boxParent(), aboutText(), tr("About Sorvane"));
}

void KsAppMenu::quit()
{
    // With no application object the entry does nothing.
    if (KsApplication* app = KsApplication::instance())
        app->requestQuit();
}
