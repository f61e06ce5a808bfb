/*
 * Shortens a text to a pixel width by estimating how many characters fit, then trimming both
 * halves evenly.
 */
#include "browser/KsElideMiddle.h"

#include <QFontMetrics>

QString ksElideMiddle(const QString& text, int width, const QFontMetrics& metrics)
{
    const int textWidth = metrics.horizontalAdvance(text);
    if (textWidth < width || textWidth <= 0)
        return text;
    const QString dots = QStringLiteral("...");
    const int dotsWidth = metrics.horizontalAdvance(dots);
    // Scales by the average character width: 40 characters over 200 pixels in a width of 100 give
    // 20, halved 10, less one 9 per side.
    int n = width * text.length() / textWidth / 2 - 1;
    QString left = text.left(std::max(0, n));
    QString right = text.right(std::max(0, n));
    while (n > 0 && dotsWidth + metrics.horizontalAdvance(left) + metrics.horizontalAdvance(right) > width) {
        --n;
        left = text.left(n);
        right = text.right(n);
    }
    return left + dots + right;
}
