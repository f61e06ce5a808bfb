#pragma once

// One cached preview of one size class: the JPEG bytes (always Adobe RGB,
// no embedded profile) and the facts that tell whether it is still good.
// Implicitly shared; every setter detaches first. Its stream form is the
// ".thumb" file of the browser cache.

#include "color/KsColorProfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

#include <cstdint>

class KsByteStream;

class KsCachedPreview
{
public:
    enum Flags : uint32_t { UpToDate = 1u, Proxy = 2u };

    KsCachedPreview();
    KsCachedPreview(const KsCachedPreview& other);
    KsCachedPreview& operator=(const KsCachedPreview& other);
    ~KsCachedPreview();

    uint32_t version() const;
    void setVersion(uint32_t version);
    QString path() const;
    void setPath(const QString& path);
    bool isUpToDate() const;
    void setUpToDate(bool on);
    bool isProxy() const;
    void setProxy(bool on);
    uint32_t flags() const;
    uint32_t width() const;
    uint32_t height() const;
    void setSize(uint32_t width, uint32_t height);
    uint32_t sizeClass() const;
    void setSizeClass(uint32_t sizeClass);
    QDateTime time() const;
    void setTime(const QDateTime& time);
    QByteArray fingerprint() const;
    void setFingerprint(const QByteArray& fingerprint);
    const QByteArray& encodedImage() const;
    QByteArray& encodedImage();

    // Encodes the image (in the given profile, may be empty) as a quality
    // 90 JPEG converted into Adobe RGB; a null image clears the bytes.
    void setImage(const QImage& image, const KsColorProfileRef& profile);
    // Decodes for display in the target profile at about the wanted size;
    // null when there are no bytes. Decoding failures throw KsEx.
    QImage image(const KsColorProfileRef& target, int wantedSize) const;

    void write(KsByteStream& stream) const;
    // Reads the stream form. Throws KsEx when the record is damaged: a
    // version of 0, a length beyond the remaining bytes, or image bytes
    // that are not a JPEG.
    void read(KsByteStream& stream);

    static void registerMetaType();

private:
    class Data;
    QSharedDataPointer<Data> d;
};

Q_DECLARE_METATYPE(KsCachedPreview)
