/*
 * Tidies a list of candidate lens names. Each name is rewritten so that several texts for an
 * unknown lens take one form, then dropped if an earlier entry reads the same, and an unknown name
 * goes behind the real ones.
 */
#include "formats/lensdb/KsLensDB.h"

#include <algorithm>

namespace {

QString withoutSpaces(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char(' '))
            result.append(c);
    }
    return result;
}

bool startsWith(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

QString rewriteLensName(QString name, bool builtInLens, float focal)
{
    // The order matters: the first two steps yield the exact text that the last test looks for.
    // With focal 50 and no built-in lens, "Manual Lens No CPU" becomes "Unknown manual lens" and
    // then "Unknown 50mm manual lens".
    if (startsWith(name, "Manual Lens No CPU"))
        name = QStringLiteral("Unknown manual lens");
    if (startsWith(name, "Unknown uncoded lens"))
        name = QStringLiteral("Unknown manual lens");
    if (startsWith(name, "Unknown 0.0 mm"))
        name = QStringLiteral("Unknown");
    if (name.compare(QLatin1String("Unknown manual lens"), Qt::CaseInsensitive) == 0 && focal > 2.0f
        && !builtInLens)
        name = QStringLiteral("Unknown %1mm manual lens").arg(QString::number(double(focal), 'f', 0));
    return name;
}

} // namespace

bool isRepeatedName(const QString& name, int index, const QStringList& list)
{
    const QString bare = withoutSpaces(name);
    const int end = std::min(index, int(list.size()));
    for (int i = 0; i < end; ++i) {
        if (withoutSpaces(list.at(i)).compare(bare, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList tidyLensNames(const QStringList& names, bool builtInLens, float focal)
{
    QStringList result;
    QString unknown;
    bool haveOther = false;
    bool haveBuiltIn = false;
    for (int i = 0; i < names.size(); ++i) {
        const QString name = rewriteLensName(names.at(i), builtInLens, focal);
        if (startsWith(name, "Unknown"))
            unknown = name;
        else if (startsWith(name, "Built-in"))
            haveBuiltIn = true;
        else
            haveOther = true;
        // Repeats are judged against the names as given.
        if (!isRepeatedName(name, i, names))
            result.append(name);
    }
    // The variable holds the last unknown name met. Removing all its copies and appending one puts
    // it at the end exactly once; a list of only unknown names keeps its order.
    if (!unknown.isEmpty() && (haveOther || haveBuiltIn)) {
        result.removeAll(unknown);
        result.append(unknown);
    }
    return result;
}
