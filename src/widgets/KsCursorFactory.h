#pragma once

#include <QCursor>

// The program's own cursors, each built once from its picture, scaled for
// the display, and kept. GUI thread only.
class KsCursorFactory
{
public:
    // The arrow (":/images/arrow2.png"), hot spot at its tip.
    static const QCursor& arrow();
    // The four-way scroll cursor (":/images/scroll2.png"), hot spot at its centre.
    static const QCursor& scroll();
    // The hand (":/images/hand.png"), ksScaled(16) square, hot spot at its centre.
    static const QCursor& hand();
    // The eyedropper (":/images/eyedropper.png"), hot spot at its tip.
    static const QCursor& eyedropper();
};
