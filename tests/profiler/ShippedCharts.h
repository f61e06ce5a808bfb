#pragma once

// The chart definitions that come with the program: the folder that the
// program's own chart search finds beside the built program, and the
// 24-patch ColorChecker in it.

#include "editor/KsEditorFolders.h"

#include <QString>

inline QString programChartDirectory()
{
    return chartDefsDirectoryFor(QStringLiteral(SORVANE_PROGRAM_DIR));
}

inline QString shippedColorChecker()
{
    return programChartDirectory() + QStringLiteral("/ColorChecker24.chartdef");
}
