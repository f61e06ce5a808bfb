/*
 * Edits the startup, browser and mouse-wheel preferences. Each radio button sits in an array at
 * the index that is stored for it, so load() checks a button by its stored number and apply()
 * turns the checked button back into that number. The radio choices go through QSettings, the zoom
 * option through KsApplication. apply() writes all values whether or not they changed and always
 * returns false.
 */
#include "editor/KsEditorPreferencesMiscPage.h"

#include "app/KsApplication.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsEditorPreferences.h"
#include "widgets/KsRadioButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QSettings>

namespace KsEditorPreferences {

namespace {

// The keys are shared by the reading and writing code below; renaming one makes values already
// stored under the old key unreachable.
const char* const kSwitchPolicyKey = "editor/browser_switch_policy";
const char* const kLaunchModuleKey = "editor/launch_module";
const char* const kBrowserStartKey = "browser/browser_start";
// Used when nothing is stored yet, and by apply() when no policy button is checked.
const int kDefaultSwitchPolicy = 2;
// "Never", also shown for a stored value outside the four choices.
const int kNeverSwitch = 3;

} // namespace

MiscPage::MiscPage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_launchGroup(new QButtonGroup(this))
    , m_browserStartGroup(new QButtonGroup(this))
    , m_switchPolicyGroup(new QButtonGroup(this))
    , m_mouseZoom(new QCheckBox(tr("Enable zooming with the mouse wheel in the editor")))
{
    setObjectName(QStringLiteral("prefs_misc_page"));
    // The index is the stored value: 1 for the browser, 0 for the editor.
    m_launch[1] = new KsRadioButton(tr("Show the browser"));
    m_launch[0] = new KsRadioButton(tr("Show the editor"));
    m_browserStart[0] = new KsRadioButton(tr("In my local Pictures folder if present, else in my home folder"));
    m_browserStart[1] =
        new KsRadioButton(tr("Where I was browsing previously (can delay startup if on a network drive)"));
    m_switchPolicy[0] = new KsRadioButton(tr("Always"));
    m_switchPolicy[1] = new KsRadioButton(tr("Only if the editor's browser thumb strip is not showing"));
    m_switchPolicy[2] = new KsRadioButton(tr("Only if none of the editor's thumb strips are showing"));
    m_switchPolicy[3] = new KsRadioButton(tr("Never"));

    addStretch();
    // The list order is only the order on screen. The browser comes first here although its index
    // is 1.
    addRadioSet(tr("When Sorvane starts up: "), {m_launch[1], m_launch[0]}, m_launchGroup);
    addSpacing(ksScaled(18));
    addStretch();
    addRadioSet(tr("Start the browser: "), {m_browserStart[0], m_browserStart[1]}, m_browserStartGroup);
    addSpacing(ksScaled(18));
    addStretch();
    addRadioSet(tr("After closing the last image in the editor, switch to the browser:"),
                {m_switchPolicy[0], m_switchPolicy[1], m_switchPolicy[2], m_switchPolicy[3]}, m_switchPolicyGroup);
    addSpacing(ksScaled(24));
    addWidget(m_mouseZoom);
    addSpacing(ksScaled(24));
    addStretch();
}

MiscPage::~MiscPage() = default;

void MiscPage::addRadioSet(const QString& caption, const QList<KsRadioButton*>& radios, QButtonGroup* group)
{
    addWidget(wrappedLabel(caption));
    addSpacing(ksScaled(8));
    // Radio buttons under one parent exclude each other by default. A group for each set keeps a
    // choice in one set from clearing the choice in another.
    group->setExclusive(true);
    for (KsRadioButton* radio : radios) {
        group->addButton(radio);
        addWidget(radio);
    }
}

int MiscPage::storedSwitchPolicy()
{
    bool ok = false;
    // A missing key gives 2. Text that is no number clears ok, and a number such as 7 fails the
    // range test; both give 3. The result is therefore a valid index into m_switchPolicy.
    const int policy = QSettings().value(QLatin1String(kSwitchPolicyKey), kDefaultSwitchPolicy).toInt(&ok);
    return ok && policy >= 0 && policy <= kNeverSwitch ? policy : kNeverSwitch;
}

void MiscPage::load()
{
    QSettings settings;
    m_switchPolicy[storedSwitchPolicy()]->setChecked(true);
    // Only the value 1 selects the browser; anything else, unreadable text included, selects the
    // editor.
    const bool browserFirst = settings.value(QLatin1String(kLaunchModuleKey), 0).toInt() == 1;
    m_launch[browserFirst ? 1 : 0]->setChecked(true);
    // Here any number other than 0 selects the previous folder, unlike the test for 1 above.
    const bool previous = settings.value(QLatin1String(kBrowserStartKey), 0).toInt() != 0;
    m_browserStart[previous ? 1 : 0]->setChecked(true);
    m_mouseZoom->setChecked(KsApplication::mouseZoom());
}

bool MiscPage::apply()
{
    QSettings settings;
    // Stays in force if no button is checked, as when apply() runs before load().
    int policy = kDefaultSwitchPolicy;
    for (int i = 0; i < 4; ++i) {
        if (m_switchPolicy[i]->isChecked())
            policy = i;
    }
    // An invalid stored policy is replaced here: a stored 7 is shown as "Never" and, left
    // untouched, is written back as 3.
    settings.setValue(QLatin1String(kSwitchPolicyKey), policy);
    settings.setValue(QLatin1String(kLaunchModuleKey), m_launch[1]->isChecked() ? 1 : 0);
    settings.setValue(QLatin1String(kBrowserStartKey), m_browserStart[1]->isChecked() ? 1 : 0);
    KsApplication::setMouseZoom(m_mouseZoom->isChecked());
    return false;
}

} // namespace KsEditorPreferences
