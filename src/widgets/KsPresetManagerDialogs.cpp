/*
 * Answers the preset code's requests with boxes from the widget kit. Message texts are escaped on
 * the way into a box, and the answers come back as plain values: a button index, a name, a path or
 * a list of rows. The two file choosers share chooseFile, which keeps the last folder of each
 * settings group. install() must run before the preset code can reach these boxes.
 */
#include "widgets/KsPresetManagerDialogs.h"

#include "widgets/KsCheckListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsSmallDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QVBoxLayout>

#include <memory>

namespace {

// Returns the chosen path, or an empty string when the user cancels. The folder is remembered per
// group: the group "presets" stores it under "presets/folder", so choosers with different groups
// do not disturb each other.
QString chooseFile(QWidget* parent, const QString& caption, const QString& group, const QString& filter,
                   const QString& proposed, bool save)
{
    QSettings settings;
    const QString key = group + QStringLiteral("/folder");
    // On the first use of a group there is no stored value; the folder is then empty and Qt starts
    // in the current directory.
    const QString folder = settings.value(key).toString();
    QFileDialog dialog(parent ? parent : KsSmallDialog::defaultParent(), caption, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, while opening insists on an existing
    // file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (KsDialog::runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString file = dialog.selectedFiles().first();
    // Stored only after a file was accepted, so a cancelled dialog leaves the remembered folder as
    // it was.
    settings.setValue(key, QFileInfo(file).absolutePath());
    return file;
}

} // namespace

// The messages are plain text that may carry names from files (preset
// kinds, camera and lens names); the box shows rich text, so they are
// escaped.
void KsPresetManagerDialogs::showError(QWidget* parent, const QString& message, const QString& title)
{
    KsMessageBox::showError(parent, message.toHtmlEscaped(), title);
}

void KsPresetManagerDialogs::showInformation(QWidget* parent, const QString& message, const QString& title)
{
    KsMessageBox::showInformation(parent, message.toHtmlEscaped(), title);
}

// The buttons fill the box's row from the left: Yes, then Cancel for two,
// No and Cancel for three, Alt, No and Cancel for four. Closing the box
// answers as the last button.
int KsPresetManagerDialogs::ask(QWidget* parent, const QString& message, const QStringList& buttons)
{
    KsMessageBox box;
    box.setMessage(message.toHtmlEscaped());
    const QString none;
    // Returns a reference to an empty text for a missing button; none is declared outside the
    // lambda so that this reference stays valid.
    const auto text = [&](int i) -> const QString& { return i < buttons.size() ? buttons.at(i) : none; };
    int result = KsDialog::Cancel;
    QList<int> order; // the result code of each button, in button order
    switch (buttons.size()) {
    // Without buttons there is nothing to ask: no box appears and the caller gets -1, which is no
    // button's index.
    case 0:
        return -1;
    case 1:
        result = box.execOk(parent, text(0));
        order = {KsDialog::Yes};
        break;
    case 2:
        result = box.execOkCancel(parent, text(0), text(1)) ? KsDialog::Yes : KsDialog::Cancel;
        order = {KsDialog::Yes, KsDialog::Cancel};
        break;
    case 3:
        result = box.execYesNoCancel(parent, text(0), text(1), text(2));
        order = {KsDialog::Yes, KsDialog::No, KsDialog::Cancel};
        break;
    // Four or more texts end here; only the first four become buttons.
    default:
        result = box.execYesAltNoCancel(parent, text(0), text(1), text(2), text(3));
        order = {KsDialog::Yes, KsDialog::Alt, KsDialog::No, KsDialog::Cancel};
        break;
    }
    // The result code is turned back into the caller's index: with three buttons, No is found at 1
    // and Cancel at 2. A code that is not in the list counts as the last button.
    const int index = order.indexOf(result);
    return index >= 0 ? index : order.size() - 1;
}

bool KsPresetManagerDialogs::askName(QWidget* parent, const QString& prompt, QString& name)
{
    KsSmallDialog dialog(parent ? parent : KsSmallDialog::defaultParent());
    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("preset_prompt"));
    auto* edit = new QLineEdit(name, &dialog);
    edit->setObjectName(QStringLiteral("preset_name"));
    // The pattern also matches an empty text, so a caller may get true together with an empty
    // name.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9 _]*")), edit));
    dialog.contentLayout()->addWidget(label);
    dialog.contentLayout()->addWidget(edit);
    if (!dialog.execOkCancel(parent, QCoreApplication::translate("KsPresetManagerDialogs", "OK"),
                             QCoreApplication::translate("KsPresetManagerDialogs", "Cancel")))
        return false;
    // Spaces are valid characters, so those at the ends are cut off here. The caller's name
    // changes only on OK; after Cancel it keeps its old value.
    name = edit->text().trimmed();
    return true;
}

QString KsPresetManagerDialogs::chooseOpenFile(QWidget* parent, const QString& caption, const QString& settingsGroup,
                                               const QString& filter)
{
    return chooseFile(parent, caption, settingsGroup, filter, QString(), false);
}

QString KsPresetManagerDialogs::chooseSaveFile(QWidget* parent, const QString& caption, const QString& settingsGroup,
                                               const QString& filter, const QString& proposedName)
{
    return chooseFile(parent, caption, settingsGroup, filter, proposedName, true);
}

QList<int> KsPresetManagerDialogs::viewRecords(QWidget* parent, const QString& title, const QStringList& rows)
{
    // The box has no parent that would delete it, so the pointer owns it; it must outlive exec
    // because the checked rows are read afterwards.
    std::unique_ptr<KsCheckListBox> box(new KsCheckListBox(nullptr));
    box->setTitle(title);
    box->setMessage(QCoreApplication::translate("KsPresetManagerDialogs", "Select the records to remove:"));
    box->setItems(rows);
    // Closing the box without Remove gives an empty list, the same answer as Remove with nothing
    // checked.
    if (!box->exec(parent, true, QCoreApplication::translate("KsPresetManagerDialogs", "Remove"),
                   QCoreApplication::translate("KsPresetManagerDialogs", "Close")))
        return {};
    return box->checkedIndexes();
}

void KsPresetManagerDialogs::install()
{
    // The object is static because only its address is handed over; it has to outlast the calls
    // made through it.
    static KsPresetManagerDialogs dialogs;
    KsPresetDialogs::install(&dialogs);
}
