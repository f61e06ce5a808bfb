/*
 * Two check boxes stand for two stored display settings. load() copies the settings into the
 * boxes, and apply() writes back just the ones that differ. A changed Retina setting is passed on
 * at once to the first main window, while a changed scaling mode is only stored. The result of
 * apply() depends on the scaling box alone.
 */
#include "editor/KsEditorPreferencesDisplayOptionsPage.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsEditorPreferences.h"
#include "widgets/KsSectionTitle.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QWindow>
#include <QWindow>

namespace KsEditorPreferences {

namespace {

// A widget has no window handle until its native window exists, and indexOf() gives -1 for a
// screen that is not in the list. Both cases fall back to screen 0.
int screenNumberOf(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    const int number = handle ? QGuiApplication::screens().indexOf(handle->screen()) : -1;
    return number < 0 ? 0 : number;
}

} // namespace

DisplayOptionsPage::DisplayOptionsPage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_retina(new QCheckBox(tr("On Mac Retina displays, show images and thumbnails at native screen resolution")))
    , m_scaling(new QCheckBox(tr("Scale fonts and controls on high-DPI displays")))
{
    setObjectName(QStringLiteral("prefs_display_page"));
    auto* retinaRow = new QVBoxLayout;
    retinaRow->addWidget(m_retina);
    auto* scalingRow = new QVBoxLayout;
    scalingRow->addWidget(m_scaling);
    addStretch();
    addWidget(new KsSectionTitle(tr("Apple Retina displays")));
    addWidget(indentedBlock(retinaRow, 12, 8, 12, 16));
    addSpacing(ksScaled(24));
    addWidget(new KsSectionTitle(tr("Windows and non-Retina high-DPI displays")));
    addWidget(indentedBlock(scalingRow, 12, 8, 12, 16));
    addStretch();
    addSpacing(ksScaled(24));
    addWidget(new QLabel(tr("(See also the 'Change appearance' menu command.)")));
    addSpacing(ksScaled(24));
    addStretch();
}

DisplayOptionsPage::~DisplayOptionsPage() = default;

void DisplayOptionsPage::load()
{
    m_retina->setChecked(ksRetinaEnabled());
    // Just mode 1 counts as scaled; any other mode shows an unchecked box.
    m_scaling->setChecked(ksHighDpiScalingMode(true) == 1);
}

bool DisplayOptionsPage::apply()
{
    // The comparison spares the window from being hidden and shown again when the box was left
    // alone.
    if (m_retina->isChecked() != ksRetinaEnabled()) {
        ksSetRetinaEnabled(m_retina->isChecked());
        KsApplication* app = KsApplication::instance();
        KsMainWindow* window = app ? app->mainWindow(0) : nullptr;
        if (window) {
            // Hidden and shown again, the window lays itself out anew; a
            // window that was not showing stays hidden.
            const bool visible = window->isVisible();
            window->hide();
            // Sent while the window is hidden, so directly connected slots finish before it can
            // reappear.
            emit app->screenChanged(window, screenNumberOf(window));
            if (visible)
                window->show();
        }
    }
    const bool scaled = ksHighDpiScalingMode(true) == 1;
    // A Retina change alone also ends here with false.
    if (m_scaling->isChecked() == scaled)
        return false;
    ksSetHighDpiScalingMode(m_scaling->isChecked() ? 1 : 0);
    return true;
}

} // namespace KsEditorPreferences
