#pragma once

#include <QString>

class QFontMetrics;

// Shortens the text to the width by cutting characters from its middle
// and putting "..." there; a text narrower than the width comes back
// unchanged. Both halves keep the same number of characters.
QString ksElideMiddle(const QString& text, int width, const QFontMetrics& metrics);
