/*
 * Judges a light-source name character by character as Acceptable or Invalid, never Intermediate;
 * the position is ignored.
 */
#include "profiler/KsSessionProfileValidator.h"

QValidator::State KsSessionProfileValidator::validate(QString& input, int&) const
{
    for (const QChar c : input)
        if (!c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('_') && c != QLatin1Char('-') &&
            c != QLatin1Char('+'))
            return Invalid;
    return Acceptable;
}
