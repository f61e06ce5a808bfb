/*
 * Lets the user pick a theme and the scroll bar width, and stores nothing until OK. The
 * constructor fills the controls from the stored settings, and applyChoices() compares the
 * controls with those settings again before it acts.
 */
#include "app/KsAppearanceDlg.h"

#include "app/KsApplication.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>

namespace {

const int kNarrowBars = 20;
const int kWideBars = 28;

} // namespace

KsAppearanceDlg::KsAppearanceDlg(QWidget* parent)
    : KsDialog(parent)
    , m_themes(new QListWidget)
    , m_wide(new QCheckBox(tr("Wide scroll bars")))
{
    setTitle(tr("Change appearance"));
    setAppTitle(tr("Change appearance"));
    auto* pane = new KsVPane;
    pane->boxLayout()->setSpacing(8);
    pane->addWidget(m_themes, 1);
    pane->addWidget(m_wide);
    setContentWidget(pane);

    const QString current = storedTheme();
    for (const QString& theme : themes()) {
        auto* item = new QListWidgetItem(theme, m_themes);
        if (theme == current)
            m_themes->setCurrentItem(item);
    }
    // The box knows two widths, so another stored value is not kept: 24 shows as unchecked, and OK
    // then stores 20.
    m_wide->setChecked(KsApplication::scrollBarWidth() >= kWideBars);
}

KsAppearanceDlg::~KsAppearanceDlg() = default;

QStringList KsAppearanceDlg::themes()
{
    const QString dir = KsStyleManager::stylesDirectory();
    QStringList names;
    if (dir.isEmpty())
        return names;
    // completeBaseName() drops just the last suffix, so "soft.dark.qss" is listed as "soft.dark".
    for (const QFileInfo& file : QDir(dir).entryInfoList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name))
        names << file.completeBaseName();
    return names;
}

QString KsAppearanceDlg::storedTheme()
{
    return QSettings().value(QStringLiteral("app/style_sheet"), QStringLiteral("dark")).toString();
}

bool KsAppearanceDlg::run(QWidget* parent)
{
    if (!execOkCancel(parent, tr("OK"), tr("Cancel")))
        return false;
    applyChoices();
    return true;
}

void KsAppearanceDlg::applyChoices()
{
    if (QListWidgetItem* item = m_themes->currentItem()) {
        const QString theme = item->text();
        // Picking the theme already stored still loads it when the application has no style sheet
        // yet.
        if (theme != storedTheme() || KsStyleManager::instance()->appStyleSheet().isEmpty()) {
            QSettings().setValue(QStringLiteral("app/style_sheet"), theme);
            KsStyleManager::instance()->loadTheme(theme);
        }
    }
    const int width = m_wide->isChecked() ? kWideBars : kNarrowBars;
    if (width != KsApplication::scrollBarWidth()) {
        // The application's setter also emits scrollbarWidthChanged(); without an application the
        // value is just stored.
        if (KsApplication* app = KsApplication::instance())
            app->setScrollBarWidth(width);
        else
            QSettings().setValue(QStringLiteral("app/scrollbar_w"), width);
    }
}
