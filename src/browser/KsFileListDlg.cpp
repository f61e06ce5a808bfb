/*
 * Builds the confirmation list of a file operation and works out which files go ahead. exec stores
 * the caller's files, greys the boxes of groups without a file and lets updateList fill the rows
 * and m_chosenFiles. Each click on a box runs updateList again, and Proceed returns what the last
 * run left there. groupOf ties a path to its box for both enableGroups and updateList. The check
 * marks live in the boxes and exec does not reset them, so they carry over to the next run of the
 * same dialog.
 */
#include "browser/KsFileListDlg.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QPointer>

#include <algorithm>

namespace {

// The dialogs made so far, in the order of their first request. A dialog
// deleted by the clean-up registry leaves a null entry behind.
QList<QPointer<KsFileListDlg>>& dialogs()
{
    static QList<QPointer<KsFileListDlg>> list;
    return list;
}

bool isRaw(const QString& path)
{
    try {
        return isRawFile(path);
    } catch (const KsEx&) {
        // A ".tif" that is gone cannot be looked into; the suffix decides.
        return false;
    }
}

const QColor kChosenOnLightText(180, 180, 80);
const QColor kChosenOnDarkText(180, 0, 0);

} // namespace

KsFileListDlg* KsFileListDlg::instance(const QString& name)
{
    for (const QPointer<KsFileListDlg>& dialog : qAsConst(dialogs())) {
        // A null entry fails the first test, so a name whose dialog was deleted gets a new one.
        if (dialog && dialog->name() == name)
            return dialog;
    }
    auto* dialog = new KsFileListDlg(name);
    KsCleanupRegistry::addObject(dialog);
    dialogs().append(dialog);
    return dialog;
}

KsFileListDlg::Group KsFileListDlg::groupOf(const QString& path)
{
    struct SuffixGroup
    {
        const char* suffix;
        Group group;
    };
    // These names are settled by suffix alone, before isRaw is asked: "IMG.cr2.xmp" goes to
    // XmpSidecars. ".shadow_xmp" does not end in ".xmp", so the two entries cannot catch each
    // other's files.
    static const SuffixGroup kSuffixes[] = {{".preview", RenderedPreviews}, {".xmp", XmpSidecars},
                                            {".shadow_xmp", ShadowXmp},     {".thm", ThmSidecars},
                                            {".xip", OtherSidecars}};
    for (const SuffixGroup& entry : kSuffixes) {
        if (path.endsWith(QLatin1String(entry.suffix), Qt::CaseInsensitive))
            return entry.group;
    }
    if (isRaw(path))
        return RawFiles;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // Without a dot, or with a suffix that no test accepts, the path falls through to
    // OtherSidecars, so every path has a box.
    if (dot >= 0 && isImageSuffix(path.mid(dot + 1)))
        return OtherImages;
    return OtherSidecars;
}

QString KsFileListDlg::shownName(const QString& path)
{
    // With no separator the cut stays at -1 and mid(0) keeps the whole name. Otherwise the
    // rightmost of the three kinds counts, so "C:/a/b.jpg" gives "b.jpg".
    int cut = -1;
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, int(path.lastIndexOf(separator)));
    QString name = path.mid(cut + 1);
    if (name.endsWith(QLatin1String(".preview")) || name.endsWith(QLatin1String(".shadow_xmp")))
        name.prepend(QLatin1String("_Sorvane/"));
    return name;
}

KsFileListDlg::KsFileListDlg(const QString& name)
    : KsSmallDialog(nullptr)
    , m_name(name)
{
    setTitle(QStringLiteral("Confirm file operation"));
    buildLayout();
    setSizeGripEnabled(true);
    setMinimumWidth(ksScaled(400));
}

KsFileListDlg::~KsFileListDlg() = default;

void KsFileListDlg::buildLayout()
{
    m_messageLabel = new QLabel;
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setWordWrap(true);
    m_messagePane = new KsVPane;
    m_messagePane->setObjectName(QStringLiteral("messagePane"));
    // Indexed by Group, so the order must follow the enum: ThmSidecars is 3 and texts[3] is its
    // label. The grid cells below do not depend on that order.
    const QString texts[GroupCount] = {tr("RAW files"),    tr("Other image files"), tr("XMP sidecars"),
                                       tr("THM sidecars"), tr("Other sidecars"),    tr("Rendered previews"),
                                       tr("Shadow XMP")};
    for (int group = 0; group < GroupCount; ++group) {
        auto* box = new QCheckBox(texts[group]);
        box->setChecked(true);
        // clicked fires for the user's clicks but not for setChecked, so code that changes a check
        // mark has to call updateList itself.
        connect(box, &QCheckBox::clicked, this, &KsFileListDlg::updateList);
        m_boxes[size_t(group)] = box;
    }
    auto* grid = new QGridLayout;
    grid->addWidget(groupBox(RawFiles), 0, 0);
    grid->addWidget(groupBox(OtherImages), 1, 0);
    grid->addWidget(groupBox(XmpSidecars), 2, 0);
    grid->addWidget(groupBox(ShadowXmp), 3, 0);
    grid->addWidget(groupBox(ThmSidecars), 0, 1);
    grid->addWidget(groupBox(OtherSidecars), 1, 1);
    grid->addWidget(groupBox(RenderedPreviews), 2, 1);

    m_fileList = new QListWidget;
    m_fileList->setSpacing(1);
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setFocusPolicy(Qt::NoFocus);
    m_fileList->setHorizontalScrollBar(new KsScrollBar(Qt::Horizontal));
    m_fileList->setVerticalScrollBar(new KsScrollBar(Qt::Vertical));
    m_fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_fileList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_fileList->setFrameShape(QFrame::StyledPanel);
    m_fileList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    QBoxLayout* layout = m_messagePane->boxLayout();
    layout->setContentsMargins(ksScaled(10), ksScaled(10), ksScaled(10), ksScaled(10));
    layout->setSpacing(ksScaled(2));
    m_messagePane->addWidget(m_messageLabel);
    m_messagePane->addSpacing(ksScaled(10));
    m_messagePane->addLayout(grid);
    m_messagePane->addSpacing(ksScaled(10));
    m_messagePane->addWidget(m_fileList);
    setContentWidget(m_messagePane);
}

QStringList KsFileListDlg::exec(QWidget* parent, const QString& message, const QStringList& files)
{
    m_allFiles = files;
    m_chosenFiles = files;
    m_messageLabel->setText(message);
    // Both calls read m_allFiles, so the new files must be stored before them.
    enableGroups();
    updateList();
    if (!execOkCancel(parent, tr("Proceed"), tr("Cancel")))
        return {};
    return m_chosenFiles;
}

void KsFileListDlg::enableGroups()
{
    std::array<bool, GroupCount> present{};
    for (const QString& path : qAsConst(m_allFiles))
        present[size_t(groupOf(path))] = true;
    // Changes only the enabled state; a group absent this time keeps its check mark for the next
    // run.
    for (int group = 0; group < GroupCount; ++group)
        m_boxes[size_t(group)]->setEnabled(present[size_t(group)]);
}

void KsFileListDlg::updateList()
{
    m_fileList->clear();
    m_chosenFiles.clear();
    // The green part of the text colour stands for its brightness: 128 or more counts as light
    // text and takes the yellowish tone, less takes the red.
    const QColor chosenColor =
        KsStyleManager::instance()->textColor().green() >= 128 ? kChosenOnLightText : kChosenOnDarkText;
    for (const QString& path : qAsConst(m_allFiles)) {
        const Group group = groupOf(path);
        const bool chosen = groupBox(group)->isChecked();
        // Passing the list as parent appends the row and gives the list ownership, so clear
        // deletes it.
        auto* item = new QListWidgetItem(shownName(path), m_fileList);
        if (chosen)
            m_chosenFiles.append(path);
        else
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        // Bold and colour mark chosen images only; companion files show their state by the greying
        // alone.
        if (!isImageGroup(group))
            continue;
        QFont font = item->font();
        font.setWeight(chosen ? QFont::Bold : QFont::Normal);
        item->setFont(font);
        if (chosen)
            item->setForeground(QBrush(chosenColor));
    }
}
