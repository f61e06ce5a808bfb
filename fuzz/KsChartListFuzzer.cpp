// Fuzz entry for the chart list that the chart host serves: the bytes are
// the downloaded text (read as Latin-1, as the download gives it), parsed
// into the addresses to fetch and the file names to install them under.
// Every name must be empty or a plain file name that stays in the chart
// folder; anything else ends the run.
#include "profiler/KsProfilerDialog.h"

#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool staysInFolder(const QString& name)
{
    if (name.isEmpty())
        return true;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0) || c.category() == QChar::Other_Control)
            return false;
    const QString folder = QStringLiteral("/charts");
    return QDir::cleanPath(QDir(folder).filePath(name)).startsWith(folder + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QString list = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    for (const KsProfilerDialog::ChartListEntry& entry : KsProfilerDialog::parseChartList(list)) {
        if (entry.url.isEmpty() || entry.url.contains(QLatin1Char('\n')) || !staysInFolder(entry.name))
            std::abort();
    }
    return 0;
}
