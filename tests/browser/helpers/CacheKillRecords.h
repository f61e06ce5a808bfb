#pragma once

// The records that the store helper writes and the kill test expects: one
// of seven images and three size classes per sequence number, with
// contents that differ between sequence numbers.

#include "browser/KsCachedPreview.h"

#include <QImage>
#include <QString>

struct KsKillRecord {
    QString image;
    int sizeClass;
    KsCachedPreview preview;
};

inline KsKillRecord ksKillRecord(const QString& images, long seq)
{
    static const int classes[] = {160, 640, 1920};
    KsKillRecord r;
    r.image = images + QStringLiteral("/img%1.jpg").arg(seq % 7);
    r.sizeClass = classes[(seq / 7) % 3];
    r.preview.setSizeClass(uint32_t(r.sizeClass));
    r.preview.setUpToDate(true);
    QByteArray bytes = QByteArray::fromHex("FFD8");
    const QByteArray text = QByteArray::number(qlonglong(seq)) + ' ';
    bytes.append(text.repeated(int(20 + seq % 400)));
    r.preview.encodedImage() = bytes;
    return r;
}

// The subfolder preview that the helper saves for a sequence number in
// its "subfolder" mode: a real JPEG whose fingerprint is the number.
inline KsCachedPreview ksKillSubfolderPreview(long seq)
{
    static const QByteArray jpeg = [] {
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(qRgb(40, 90, 160));
        KsCachedPreview p;
        p.setImage(image, KsColorProfileRef());
        return p.encodedImage();
    }();
    KsCachedPreview p;
    p.setSizeClass(1920);
    p.setUpToDate(true);
    p.setFingerprint(QByteArray::number(qlonglong(seq)));
    p.encodedImage() = jpeg;
    return p;
}
