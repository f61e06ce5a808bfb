/*
 * Helpers shared by the preferences pages: a write test for folders and two small widget builders.
 */
#include "editor/KsEditorPreferences.h"

#include "core/KsDisplayScaling.h"
#include "io/KsFileUtils.h"
#include "platform/KsOsSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QWidget>

namespace KsEditorPreferences {

bool isWritableDirectory(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Named with the process's id, so that the probe of a killed process
    // goes with the next probe.
    static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\.sorvane_probe_"));
    ksRemoveOrphanedTemporaries(folder, orphans);
    QTemporaryFile probe(
        QDir(folder).filePath(QStringLiteral(".sorvane_probe_%1-XXXXXX").arg(KsOsSystem::processId())));
    // Opening creates the file, which is the actual test; the probe's destructor removes it on
    // return.
    return probe.open();
}

QLabel* wrappedLabel(const QString& text)
{
    // Has no parent yet; the caller places it in a layout.
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

QWidget* indentedBlock(QLayout* content, int left, int top, int right, int bottom)
{
    auto* block = new QWidget;
    content->setContentsMargins(ksScaled(left), ksScaled(top), ksScaled(right), ksScaled(bottom));
    // The block takes ownership of the layout, so the layout must not already belong to another
    // widget.
    block->setLayout(content);
    return block;
}

} // namespace KsEditorPreferences
