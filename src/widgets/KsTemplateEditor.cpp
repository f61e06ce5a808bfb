/*
 * Runs a dialog in which naming templates for files or folders are put together from "{...}"
 * tokens, with a live example. The text in the combo box's line edit is what counts: buttons and
 * typing change it, the option controls rewrite its tokens, and a typed or chosen text sets the
 * option controls in turn. So that these two directions don't feed each other, controls are set
 * from the text with their signals blocked. editTemplate fills the list, shows the dialog and, on
 * OK, stores the text in QSettings. A selection made before a button click is remembered so that
 * the click can act on it.
 */
#include "widgets/KsTemplateEditor.h"

#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "formats/imageio/KsFileTemplate.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Limits both reading and writing of the stored list, so a save can never make it longer than a
// later read will accept.
const int kMaxUserTemplates = 20;
// Stands in the button-to-text map like a token, but onButtonClicked compares against it first and
// deletes instead of inserting it.
const QString kDeleteCommand = QStringLiteral("<-");

// The option rewrite's pairs, each replaced in either direction.
const char* const kCurrentDates[] = {"{YYYY}", "{MM}", "{MMM}", "{DD}"};
// Runs parallel to kCurrentDates: entry i here is the counterpart of entry i there, and rewrite()
// walks both with a fixed count of 4. A new pair needs both arrays and that count changed.
const char* const kShotDates[] = {"{ShotYYYY}", "{ShotMM}", "{ShotMMM}", "{ShotDD}"};
const char* const kRequired[] = {"{Caption}", "{Title}", "{Headline}"};
// Parallel to kRequired in the same way, walked with a fixed count of 3.
const char* const kOptional[] = {"{OptCaption}", "{OptTitle}", "{OptHeadline}"};
// Includes the form without a digit, which the token button supplies; rewrite() turns it into a
// numbered one.
const char* const kSequences[] = {"{Seq}", "{Seq1}", "{Seq2}", "{Seq3}", "{Seq4}", "{Seq5}", "{Seq6}"};
// The tokens that may be written in any of three letter cases, in mixed
// case and in the order the rewrite applies them.
const char* const kCased[] = {"{FileName}", "{FolderName}", "{FolderPath}", "{Mmm}",        "{ShotMmm}",
                              "{Make}",     "{Model}",      "{Caption}",    "{OptCaption}", "{Headline}",
                              "{OptHeadline}", "{Title}",   "{OptTitle}"};
// The tokens whose letter case the capitalisation follows, in the order
// that syncing the options from a text looks at them.
const char* const kCaseWitnesses[] = {"{FileName}", "{FolderName}", "{FolderPath}", "{Mmm}",
                                      "{ShotMmm}",  "{Caption}",    "{Headline}",   "{Title}",
                                      "{OptCaption}", "{OptHeadline}", "{OptTitle}"};

// Matches in any letter case, but writes the replacement exactly as given. Since the tokens
// include their braces, "{MM}" matches neither inside "{MMM}" nor inside "{ShotMM}".
void replaceAll(QString& text, const char* from, const QString& to)
{
    text.replace(QLatin1String(from), to, Qt::CaseInsensitive);
}

bool containsAny(const QString& text, std::initializer_list<const char*> tokens)
{
    for (const char* token : tokens) {
        if (text.contains(QLatin1String(token), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Blocking the combo's signals keeps currentIndexChanged from reaching onOptionChanged, which
// would rewrite the very text the index was just read from.
void setIndexQuietly(QComboBox* combo, int index)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

} // namespace

// The choices of the four option controls.
struct KsTemplateEditor::Options
{
    // 0 for the current date, 1 for the shot or file date. Like the other numbers here, this is
    // the index of an item in its combo box.
    int dates = 0;
    bool ignoreMissing = false;
    // 0 for the numeric month, 1 for the abbreviated one.
    int month = 0;
    // One less than the number of digits, so 3 means "{Seq4}".
    int sequence = 0;
    // 0 for mixed case, 1 for upper, 2 for lower.
    int caps = 0;

    // Rewrites the tokens of the text to the chosen variants. The month
    // step may leave "{MMM}" in capitals; the capitalisation step after it
    // settles the case of the month tokens.
    QString rewrite(QString text) const
    {
        // With dates, month and caps all 1 and sequence 3, "{YYYY}{Mmm}{DD}_{Seq4}" first becomes
        // "{ShotYYYY}{ShotMMM}{ShotDD}_{Seq4}" here; the last step then gives
        // "{ShotYYYY}{SHOTMMM}{ShotDD}_{Seq4}", as the year and day tokens are not among those
        // with a letter case to choose.
        for (int i = 0; i < 4; ++i) {
            if (dates == 0)
                replaceAll(text, kShotDates[i], QLatin1String(kCurrentDates[i]));
            else
                replaceAll(text, kCurrentDates[i], QLatin1String(kShotDates[i]));
        }
        for (int i = 0; i < 3; ++i) {
            if (ignoreMissing)
                replaceAll(text, kRequired[i], QLatin1String(kOptional[i]));
            else
                replaceAll(text, kOptional[i], QLatin1String(kRequired[i]));
        }
        // Both the plain and the shot form are handled, so this step does not depend on which of
        // them the date step left behind.
        if (month == 1) {
            replaceAll(text, "{MM}", QStringLiteral("{MMM}"));
            replaceAll(text, "{ShotMM}", QStringLiteral("{ShotMMM}"));
        } else {
            replaceAll(text, "{MMM}", QStringLiteral("{MM}"));
            replaceAll(text, "{ShotMMM}", QStringLiteral("{ShotMM}"));
        }
        const QString sequenceToken = QStringLiteral("{Seq%1}").arg(sequence + 1);
        // Every variant maps to the same token, so a match on the token just written replaces it
        // with itself and the order of the list does not matter.
        for (const char* token : kSequences)
            replaceAll(text, token, sequenceToken);
        // Must stay after the month step, which writes "{MMM}" in capitals even when mixed or
        // lower case is chosen.
        for (const char* token : kCased) {
            const QString mixed = QLatin1String(token);
            replaceAll(text, token, caps == 1 ? mixed.toUpper() : caps == 2 ? mixed.toLower() : mixed);
        }
        return text;
    }
};

// The list and the button group are created in the initialisers because the grid builders and
// connections below use them.
KsTemplateEditor::KsTemplateEditor(int kind, QWidget* parent)
    : KsDialog(parent)
    , m_kind(kind)
    , m_list(new KsComboBox)
    , m_example(new QLabel(tr("  Example: ")))
    , m_buttons(new QButtonGroup(this))
{
    setSizeGripEnabled(false);
    setMinimumWidth(ksScaled(400));
    // Has to come before the first templateEdit() call: a QComboBox has no line edit until it is
    // editable.
    m_list->setEditable(true);
    m_list->setMaxVisibleItems(30);
    m_list->setToolTip(tr("Choose a template, or use the buttons below and/or type to edit one"));
    // Lets eventFilter() see the mouse clicks in the text, which select a whole token.
    templateEdit()->installEventFilter(this);

    auto* pane = new KsVPane;
    const int margin = ksScaled(20);
    pane->boxLayout()->setContentsMargins(margin, margin, margin, margin);
    pane->addWidget(m_list);
    pane->addSpacing(ksScaled(10));
    pane->addWidget(m_example);
    pane->addSpacing(ksScaled(20));
    auto* tokensHeading = new QLabel(tr("Tokens"));
    tokensHeading->setObjectName(QStringLiteral("heading"));
    pane->addWidget(tokensHeading);
    pane->addWidget(buildTokenGrid());
    pane->addSpacing(ksScaled(10));
    auto* optionsHeading = new QLabel(tr("Options"));
    optionsHeading->setObjectName(QStringLiteral("heading"));
    pane->addWidget(optionsHeading);
    pane->addWidget(buildOptionsGrid());
    pane->addSpacing(ksScaled(10));
    setContentWidget(pane);

    // The connections come after both grids are built, since those create the option controls. It
    // also keeps the combo boxes quiet while they are filled: adding the first item moves the
    // index from -1 to 0 and would otherwise call onOptionChanged.
    connect(templateEdit(), &QLineEdit::selectionChanged, this, &KsTemplateEditor::onSelectionChanged);
    // textEdited, unlike textChanged, is not emitted by setText(), so the rewrite in
    // onOptionChanged does not come back through onComboChanged.
    connect(templateEdit(), &QLineEdit::textEdited, this, &KsTemplateEditor::onComboChanged);
    connect(m_list, QOverload<int>::of(&QComboBox::activated), this, &KsTemplateEditor::onComboChanged);
    connect(m_ignoreMissing, &QCheckBox::stateChanged, this, &KsTemplateEditor::onOptionChanged);
    for (KsComboBox* combo : {m_caps, m_dates, m_month, m_sequence})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &KsTemplateEditor::onOptionChanged);
    connect(m_buttons, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &KsTemplateEditor::onButtonClicked);
}

KsTemplateEditor::~KsTemplateEditor() = default;

// The line edit belongs to the combo box; callers must not delete it or keep it beyond a change of
// the combo's editable state.
QLineEdit* KsTemplateEditor::templateEdit() const
{
    return m_list->lineEdit();
}

// Sets m_tokenGrid before the first addTokenButton call, which places its button there. The two
// flags at the end of each call say whether the token is offered for file templates and for folder
// templates.
QWidget* KsTemplateEditor::buildTokenGrid()
{
    auto* holder = new QWidget;
    m_tokenGrid = new QGridLayout(holder);
    const int margin = ksScaled(10);
    m_tokenGrid->setContentsMargins(margin, margin, margin, margin);
    m_tokenGrid->setSpacing(ksScaled(5));
    const QString separator = QString(QDir::separator());
    addTokenButton("'_'", QStringLiteral("_"), QT_TR_NOOP("Insert underscore"), 1, 0, true, true);
    addTokenButton("'-'", QStringLiteral("-"), QT_TR_NOOP("Insert hyphen"), 1, 1, true, true);
    // The null label makes the button show the platform's own separator, the same character it
    // inserts.
    addTokenButton(nullptr, separator, QT_TR_NOOP("Insert folder path separator"), 1, 2, true, true);
    addTokenButton("<-", kDeleteCommand, QT_TR_NOOP("Delete token to left"), 1, 5, true, true);
    addTokenButton("File name", QStringLiteral("{FileName}"), QT_TR_NOOP("File name excluding folder and extension"),
                   2, 0, true, false);
    addTokenButton("Unique digit", QStringLiteral("{Uniq1}"),
                   QT_TR_NOOP("Smallest 1-digit number that makes file name unique"), 2, 1, true, false);
    addTokenButton("Unique 2-digit", QStringLiteral("{Uniq2}"),
                   QT_TR_NOOP("Smallest 2-digit number that makes file name unique"), 2, 2, true, false);
    addTokenButton("Unique version", QStringLiteral("{Uniq_v}"),
                   QT_TR_NOOP("If name is not already unique, generate a uniquely numbered '_v' token"), 2, 3, true,
                   false);
    addTokenButton("Project name", QStringLiteral("{Project}"), QT_TR_NOOP("User-specified project name"), 3, 0, true,
                   true);
    addTokenButton("Year", QStringLiteral("{YYYY}"), QT_TR_NOOP("Year"), 3, 1, true, true);
    addTokenButton("Month", QStringLiteral("{MM}"), QT_TR_NOOP("Month"), 3, 2, true, true);
    addTokenButton("Day", QStringLiteral("{DD}"), QT_TR_NOOP("Day of month"), 3, 3, true, true);
    addTokenButton("File number", QStringLiteral("{FileNumber}"),
                   QT_TR_NOOP("Last four digits of DSC-compliant file name (e.g. 'IMG_1234.CR2')"), 4, 0, true, false);
    addTokenButton("Sequence num", QStringLiteral("{Seq}"), QT_TR_NOOP("Increment a global sequence counter"), 4, 1,
                   true, false);
    addTokenButton("Folder name", QStringLiteral("{FolderName}"), QT_TR_NOOP("Name of containing folder"), 4, 2,
                   false, true);
    addTokenButton("Folder path", QStringLiteral("{FolderPath}"), QT_TR_NOOP("Full path of containing folder"), 4, 3,
                   false, true);
    addTokenButton("Make", QStringLiteral("{Make}"), QT_TR_NOOP("Camera manufacturer"), 5, 0, true, true);
    addTokenButton("Model", QStringLiteral("{Model}"), QT_TR_NOOP("Camera model"), 5, 1, true, true);
    addTokenButton("Focal length", QStringLiteral("{FocalLen}"), QT_TR_NOOP("Lens focal length"), 5, 2, true, true);
    addTokenButton("Aperture", QStringLiteral("{Aperture}"), QT_TR_NOOP("Lens aperture"), 5, 3, true, true);
    addTokenButton("ISO", QStringLiteral("{ISO}"), QT_TR_NOOP("ISO speed rating"), 5, 4, true, true);
    addTokenButton("Title", QStringLiteral("{Title}"), QT_TR_NOOP("XMP dc:title field; error if none"), 6, 0, true,
                   false);
    addTokenButton("Caption", QStringLiteral("{Caption}"), QT_TR_NOOP("XMP dc:description field; error if none"), 6,
                   1, true, false);
    addTokenButton("Headline", QStringLiteral("{Headline}"), QT_TR_NOOP("IPTC headline field; error if none"), 6, 2,
                   true, false);
    // Sits beside the title, caption and headline buttons because it switches just these tokens
    // between their required and "Opt" forms.
    m_ignoreMissing = new QCheckBox(tr("Ignore if missing"));
    m_ignoreMissing->setToolTip(tr("Whether to ignore a missing caption, title, or headline token"));
    m_tokenGrid->addWidget(m_ignoreMissing, 6, 3, 1, 2);
    return holder;
}

// A null label shows the inserted text itself.
void KsTemplateEditor::addTokenButton(const char* label, const QString& text, const char* toolTip, int row,
                                      int column, bool forFiles, bool forFolders)
{
    auto* button = new KsPushButton(label ? QString::fromLatin1(label) : text);
    // A token that does not suit the kind keeps its place in the grid but cannot be clicked. Any
    // kind other than FolderKind counts as a file template.
    button->setEnabled(m_kind == FolderKind ? forFolders : forFiles);
    m_buttons->addButton(button);
    m_tokenGrid->addWidget(button, row, column);
    // The map, not the label, decides what a click inserts, so a label can change without altering
    // the templates.
    m_tokens.insert(button, text);
    // The texts were only marked with QT_TR_NOOP at the call, so the translation is looked up
    // here.
    button->setToolTip(tr(toolTip));
}

QWidget* KsTemplateEditor::buildOptionsGrid()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("template_editor_grid2"));
    auto* grid = new QGridLayout(holder);
    const int margin = ksScaled(10);
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setSpacing(ksScaled(5));
    // The items are translated here, which is why the choices are identified by position and never
    // by their text.
    const auto combo = [holder](std::initializer_list<const char*> items, const char* toolTip) {
        auto* box = new KsComboBox(holder);
        for (const char* item : items)
            box->addItem(tr(item));
        box->setToolTip(tr(toolTip));
        return box;
    };
    // The order of the items in these four boxes is a contract with Options and syncOptions():
    // moving "lower case" to the front, for example, would make index 0 still rewrite to mixed
    // case.
    m_caps = combo({QT_TR_NOOP("Mixed Case"), QT_TR_NOOP("UPPER CASE"), QT_TR_NOOP("lower case")},
                   QT_TR_NOOP("Capitalization of processed tokens"));
    m_dates = combo({QT_TR_NOOP("Use current date"), QT_TR_NOOP("Use shot or file date")},
                    QT_TR_NOOP("Date to use for year, month, and day tokens"));
    m_month = combo({QT_TR_NOOP("Numeric month"), QT_TR_NOOP("Abbreviated month")}, QT_TR_NOOP("Format for month token"));
    m_sequence = combo({QT_TR_NOOP("1 digit"), QT_TR_NOOP("2 digits"), QT_TR_NOOP("3 digits"), QT_TR_NOOP("4 digits"),
                        QT_TR_NOOP("5 digits"), QT_TR_NOOP("6 digits")},
                       QT_TR_NOOP("Starting value for sequence counter"));
    grid->addWidget(new QLabel(tr("Capitalization:")), 1, 0);
    grid->addWidget(m_caps, 1, 1);
    grid->addWidget(new QLabel(tr("Dates: ")), 2, 0);
    grid->addWidget(m_dates, 2, 1);
    grid->addWidget(m_month, 2, 2);
    grid->addWidget(new QLabel(tr("Sequence: ")), 3, 0);
    grid->addWidget(m_sequence, 3, 1);
    return holder;
}

// Compares the label shown, not the inserted text, and returns null when no button has it; for the
// separator button the two are the same.
QAbstractButton* KsTemplateEditor::tokenButton(const QString& label) const
{
    for (QAbstractButton* button : m_buttons->buttons()) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

// The first entry is the text the dialog starts with when editTemplate gets no initial text.
QStringList KsTemplateEditor::builtInFileTemplates()
{
    return {QStringLiteral("{FileName}"),
            QStringLiteral("{FileName}_v{Uniq1}"),
            QStringLiteral("{FileName}{Uniq_v}"),
            QStringLiteral("{Project}_{Seq4}"),
            QStringLiteral("{Project}_{FileNumber}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{Seq4}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{FileNumber}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{Project}_{Seq4}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{Project}_{FileNumber}"),
            QStringLiteral("{FileName}_{FocalLen}_{Aperture}"),
            QStringLiteral("{FileName}_{ISO}")};
}

// As with the file templates, the first entry is the default. An entry may hold several folder
// levels, divided by "/".
QStringList KsTemplateEditor::builtInFolderTemplates()
{
    return {QStringLiteral("{FolderPath}"),
            QStringLiteral("{FolderName}"),
            QStringLiteral("{Project}"),
            QStringLiteral("{YYYY}/{YYYY}{Mmm}{DD}_{Project}"),
            QStringLiteral("{YYYY}/{Project}"),
            QStringLiteral("{YYYY}{Mmm}{DD}"),
            QStringLiteral("{YYYY}/{Mmm}/{DD}")};
}

QStringList KsTemplateEditor::builtIns() const
{
    return m_kind == FolderKind ? builtInFolderTemplates() : builtInFileTemplates();
}

// Each kind has its own array in the settings, so file templates never turn up in the folder list.
// Changing a key would leave users' stored templates behind.
QString KsTemplateEditor::arrayName() const
{
    return m_kind == FolderKind ? QStringLiteral("browser/folder_templates") : QStringLiteral("browser/file_templates");
}

// Returns a null string on Cancel and stores nothing. The initial text replaces the default only
// when it is not empty, and it need not be in the list.
QString KsTemplateEditor::editTemplate(QWidget* parent, const QString& initialText)
{
    setTitle(m_kind == FolderKind ? tr("Edit folder template") : tr("Edit file name template"));
    fillList();
    if (!initialText.isEmpty())
        templateEdit()->setText(initialText);
    // Brings the controls in line with the starting text, which was set by code and so did not
    // pass through onComboChanged.
    syncOptions();
    updateExample();
    if (!execOkCancel(parent, tr("OK"), tr("Cancel")))
        return QString();
    saveUserTemplates();
    return templateEdit()->text();
}

// The stored templates without empty or repeated entries. At most the
// kept number is read, whatever size the store claims.
QStringList KsTemplateEditor::readUserTemplates() const
{
    QSettings settings;
    QStringList templates;
    // The count is cut before the loop, so skipped empty or repeated entries are not made up for:
    // 20 entries with two repeats give 18 templates.
    const int size = std::min(settings.beginReadArray(arrayName()), kMaxUserTemplates);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QString text = settings.value(QStringLiteral("template")).toString();
        if (!text.isEmpty() && !templates.contains(text))
            templates.append(text);
    }
    settings.endArray();
    return templates;
}

void KsTemplateEditor::fillList()
{
    // Clearing and filling change the current index several times; none of it should reach the
    // outside as a choice.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const QString& text : builtIns())
        m_list->addItem(text);
    const QStringList user = readUserTemplates();
    // An empty row divides the built-in templates from the user's own and is left out when there
    // are none of the latter.
    if (!user.isEmpty())
        m_list->addItem(QString());
    for (const QString& text : user)
        m_list->addItem(text);
    // Also puts the first built-in template into the line edit, so an initial text has to be set
    // after this call.
    m_list->setCurrentIndex(0);
}

// A new text goes first; the oldest ones make room for it. The array is
// written whole, also when nothing changed.
void KsTemplateEditor::saveUserTemplates() const
{
    QStringList user = readUserTemplates();
    const QString text = templateEdit()->text();
    // The comparison is exact, so a built-in template in other letter case counts as new. A text
    // already stored keeps its place rather than moving to the front.
    if (!text.isEmpty() && !builtIns().contains(text) && !user.contains(text)) {
        // Makes room before the insertion: with 20 stored, the last one goes, and the new text
        // brings the list back to 20.
        while (user.size() >= kMaxUserTemplates)
            user.removeLast();
        user.prepend(text);
    }
    QSettings settings;
    // Clears the old array first, so that no entries past the new size stay behind in the
    // settings.
    settings.remove(arrayName());
    settings.beginWriteArray(arrayName(), user.size());
    for (int i = 0; i < user.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("template"), user.at(i));
    }
    settings.endArray();
}

// Takes a snapshot of the controls. Both the rewrite of the whole text and that of a single
// inserted token use it, so the two always follow the same choices.
KsTemplateEditor::Options KsTemplateEditor::options() const
{
    Options o;
    o.dates = m_dates->currentIndex();
    o.ignoreMissing = m_ignoreMissing->isChecked();
    o.month = m_month->currentIndex();
    o.sequence = m_sequence->currentIndex();
    o.caps = m_caps->currentIndex();
    return o;
}

// Sets the options that the text shows, without rewriting the text.
void KsTemplateEditor::syncOptions()
{
    const QString text = templateEdit()->text();
    // The first listed token found in the text decides and the rest are not looked at:
    // "{filename}_{Title}" gives lower case. When none is found, the capitalisation stays as it
    // was.
    for (const char* token : kCaseWitnesses) {
        const QString mixed = QLatin1String(token);
        if (!text.contains(mixed, Qt::CaseInsensitive))
            continue;
        // These searches respect letter case, unlike the one above. Anything neither wholly upper
        // nor wholly lower case counts as mixed.
        const int caps = text.contains(mixed.toUpper()) ? 1 : text.contains(mixed.toLower()) ? 2 : 0;
        setIndexQuietly(m_caps, caps);
        break;
    }
    if (containsAny(text, {"{MMM}", "{ShotMMM}"}))
        setIndexQuietly(m_month, 1);
    // Comes second, so a text with both month forms ends up as numeric.
    if (containsAny(text, {"{MM}", "{ShotMM}"}))
        setIndexQuietly(m_month, 0);
    if (containsAny(text, {"{YYYY}", "{MM}", "{MMM}", "{DD}"}))
        setIndexQuietly(m_dates, 0);
    // Likewise the shot date wins when a text mixes both kinds of date; without any date token the
    // choice is left alone.
    if (containsAny(text, {"{ShotYYYY}", "{ShotMM}", "{ShotMMM}", "{ShotDD}"}))
        setIndexQuietly(m_dates, 1);
    {
        // The check box needs its own blocker, as setIndexQuietly serves combo boxes only. Unlike
        // the combos it is set in each case, so a text without "Opt" tokens clears it.
        const QSignalBlocker blocker(m_ignoreMissing);
        m_ignoreMissing->setChecked(containsAny(text, {"{OptCaption}", "{OptHeadline}", "{OptTitle}"}));
    }
    // The smallest digit count present wins: "{Seq4}" gives index 3. A plain "{Seq}" matches none
    // of these and leaves the choice unchanged.
    for (int digits = 1; digits <= 6; ++digits) {
        if (text.contains(QStringLiteral("{Seq%1}").arg(digits), Qt::CaseInsensitive)) {
            setIndexQuietly(m_sequence, digits - 1);
            break;
        }
    }
}

void KsTemplateEditor::onButtonClicked(QAbstractButton* button)
{
    const auto found = m_tokens.constFind(button);
    if (found == m_tokens.constEnd())
        return;
    QLineEdit* edit = templateEdit();
    // A negative start means that there is no remembered selection.
    const bool restored = m_savedSelectionStart >= 0;
    if (restored) {
        edit->setSelection(m_savedSelectionStart, m_savedSelectionLength);
        // Cleared after setSelection(), which can itself emit selectionChanged and store the
        // values again; the selection is thus used for one click only.
        m_savedSelectionStart = -1;
        m_savedSelectionLength = 0;
    }
    if (*found == kDeleteCommand) {
        // With a selection restored, backspace removes just that selection. Otherwise a token left
        // of the cursor goes as a whole, and failing that a single character.
        if (restored || !deleteTokenToLeft())
            edit->backspace();
    } else {
        // The token takes on the current options before it goes in: with shot date, abbreviated
        // month and lower case, "{MM}" is inserted as "{shotmmm}". A selection is replaced by it.
        edit->insert(options().rewrite(*found));
    }
    updateExample();
    edit->setFocus();
}

// Deletes the whole "{...}" token that ends just left of the cursor; false
// when there is none.
bool KsTemplateEditor::deleteTokenToLeft()
{
    QLineEdit* edit = templateEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    if (cursor <= 0 || text.at(cursor - 1) != QLatin1Char('}'))
        return false;
    // Starts left of the closing brace. The guard matters at cursor 1, where the start would be
    // -1, which lastIndexOf() takes to mean the last character of the text.
    const int open = cursor >= 2 ? text.lastIndexOf(QLatin1Char('{'), cursor - 2) : -1;
    if (open < 0)
        return false;
    // One backspace per character: in "a{DD}" with the cursor at 5 the brace is found at 1, so
    // four are made and "a" remains.
    for (int i = open; i < cursor; ++i)
        edit->backspace();
    return true;
}

void KsTemplateEditor::onOptionChanged()
{
    // Rewrites the whole text, not only the part at the cursor, and setText() moves the cursor to
    // the end.
    templateEdit()->setText(options().rewrite(templateEdit()->text()));
    updateExample();
}

void KsTemplateEditor::onComboChanged()
{
    syncOptions();
    updateExample();
}

// Only a selection the user makes in the line edit is kept; the token
// buttons take no focus, so the selection made before a click survives it.
void KsTemplateEditor::onSelectionChanged()
{
    QLineEdit* edit = templateEdit();
    if (!edit->hasFocus())
        return;
    // selectionStart() is -1 without a selection, so when the user clears one, the remembered one
    // is dropped too.
    m_savedSelectionStart = edit->selectionStart();
    m_savedSelectionLength = edit->selectedText().size();
}

// Selects from the nearest brace left of the cursor to the nearest one
// right of it, braces of the token included; nothing when the cursor lies
// in plain text outside any token.
bool KsTemplateEditor::selectTokenAroundCursor()
{
    // In "{FileName}_{ISO}" with the cursor at 4, the scans find the braces at 0 and 9 and select
    // 0 to 10. At 10, just before the underscore, the nearest braces are "}" and "{", both facing
    // away, and nothing is selected.
    QLineEdit* edit = templateEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    int start = 0;
    bool openLeft = false;
    for (int i = cursor - 1; i >= 0; --i) {
        if (text.at(i) == QLatin1Char('{') || text.at(i) == QLatin1Char('}')) {
            openLeft = text.at(i) == QLatin1Char('{');
            start = openLeft ? i : i + 1;
            break;
        }
    }
    // Without a brace to the right, the selection runs to the end of the text.
    int end = text.size();
    bool closeRight = false;
    for (int i = cursor; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('{') || text.at(i) == QLatin1Char('}')) {
            closeRight = text.at(i) == QLatin1Char('}');
            end = closeRight ? i + 1 : i;
            break;
        }
    }
    // One brace facing the cursor is enough, so an unfinished token such as "{abc" can be selected
    // as well.
    if (!openLeft && !closeRight)
        return false;
    edit->setSelection(start, end - start);
    return true;
}

bool KsTemplateEditor::eventFilter(QObject* watched, QEvent* event)
{
    // One position for all editors: only one can be under the pointer.
    static int pressedAt = -1;
    QLineEdit* edit = m_list ? templateEdit() : nullptr;
    if (edit && watched == edit) {
        if (event->type() == QEvent::MouseButtonPress) {
            // The press still goes on to the line edit, which moves the cursor there before the
            // release is handled.
            pressedAt = edit->cursorPositionAt(static_cast<QMouseEvent*>(event)->pos());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const int releasedAt = edit->cursorPositionAt(static_cast<QMouseEvent*>(event)->pos());
            // Equal positions mean a click rather than a drag, so a selection made by dragging is
            // kept. The release is swallowed only when a token was selected.
            if (releasedAt == pressedAt && selectTokenAroundCursor())
                return true;
        }
    }
    return KsDialog::eventFilter(watched, event);
}

// The example counts sequence numbers in trial mode only, so showing it
// never advances the editor's counter. A file whose metadata cannot be read
// shows the error in place of the example.
QString KsTemplateEditor::expandedExample() const
{
    KsFileTemplate context(QStringLiteral("template_editor"));
    context.setSequence(m_sequenceStart);
    context.setProject(m_project.isEmpty() ? QStringLiteral("MyProject") : m_project);
    // Tests for null, not empty: a root that was set to an empty string is still passed on.
    if (!m_sourceRoot.isNull())
        context.setSourceRoot(m_sourceRoot);
    context.saveSequence();
    QString example;
    try {
        example = context.expand(templateEdit()->text(), m_samplePath);
    } catch (const KsEx& e) {
        // Both ways out restore the sequence saved above; a new return between the two calls has
        // to do the same.
        context.restoreSequence();
        return e.message();
    }
    context.restoreSequence();
    // File name templates describe the name without its extension, so the sample's own is added to
    // show the complete name.
    if (m_kind == FileNameKind)
        example += QLatin1Char('.') + ksFileExtension(m_samplePath);
    return example;
}

void KsTemplateEditor::updateExample()
{
    m_example->setText(tr("  Example: %1").arg(expandedExample()));
}
