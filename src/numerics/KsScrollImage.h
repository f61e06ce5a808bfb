#pragma once

class QImage;
class QPixmap;

// Moves the contents of a 32-bit image by dx columns and dy rows in place;
// the uncovered strip keeps its old pixels.
void ksScrollImage(QImage& image, int dx, int dy);

// The same for a pixmap, by painting it onto itself.
void ksScrollPixmap(QPixmap& pixmap, int dx, int dy);
