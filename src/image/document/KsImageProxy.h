#pragma once

#include "image/document/KsImage.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

class KsImageProxyData;

// The counted handle through which views, lists and requests refer to one
// image file, open or not (metatype "KsImageProxy"). Proxies come from a
// process-wide registry keyed by the cleaned path, so every view of a file
// shares one proxy per Photoshop mode; further open copies of a file get
// proxies of their own with copy index 1, 2 ... Handles compare equal when
// they point to the same proxy. The registry operations are callable from
// any thread; a lookup never hands out a proxy whose last reference is
// being released.
class KsImageProxy
{
public:
    KsImageProxy() = default;
    KsImageProxy(const KsImageProxy& other);
    KsImageProxy(KsImageProxy&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
    ~KsImageProxy();
    KsImageProxy& operator=(const KsImageProxy& other);
    KsImageProxy& operator=(KsImageProxy&& other) noexcept;

    bool isNull() const { return m_data == nullptr; }
    explicit operator bool() const { return m_data != nullptr; }
    KsImageProxyData* data() const { return m_data; }
    friend bool operator==(const KsImageProxy& a, const KsImageProxy& b) { return a.m_data == b.m_data; }
    friend bool operator!=(const KsImageProxy& a, const KsImageProxy& b) { return a.m_data != b.m_data; }

    // Accessors of a proxy; a null handle answers 0, empty or null. The
    // setters change the proxy, not the handle.
    int32_t photoshopMode() const;
    QString filePath() const;
    KsImageRef image() const;
    void setImage(const KsImageRef& image) const;
    int32_t copyIndex() const;
    bool isBackgroundBusy() const;
    void setBackgroundBusy(bool busy) const;

    // The registered copy-0 proxy of the path and mode, made when there is
    // none. Never null.
    static KsImageProxy forPath(const QString& path, int32_t mode);
    // A new registered proxy whose copy index is one above the largest of
    // every live proxy of the path (any mode); 0 when there is none.
    static KsImageProxy newCopy(const QString& path, int32_t mode);
    // forPath, or newCopy when that proxy already has an open image.
    static KsImageProxy forOpening(const QString& path, int32_t mode);
    // The registered proxy holding this very image, looked up under the
    // image's file path as stored; null for a null image or when none.
    static KsImageProxy forImage(const KsImageRef& image);
    // The registered copy-0 proxy of path and mode, or null; registers
    // nothing.
    static KsImageProxy find(const QString& path, int32_t mode);
    // Proxies of path and mode with copy index above 0, most recent first.
    static QList<KsImageProxy> copiesOf(const QString& path, int32_t mode);
    // Proxies of path and mode with an open image, most recent first.
    static QList<KsImageProxy> openProxiesOf(const QString& path, int32_t mode);

    // A proxy outside the registry for an open image: the image's mode,
    // file path and copy number, with the image set. Used where a request
    // must name an image that no view looks up.
    static KsImageProxy forOpenImage(const KsImageRef& image);

    // The registry form of a path: cleaned, nothing else normalised.
    static QString registryPath(const QString& path);

private:
    // Adopts a reference already counted for the handle.
    struct Adopt {};
    KsImageProxy(KsImageProxyData* data, Adopt) : m_data(data) {}
    static void release(KsImageProxyData* data);

    KsImageProxyData* m_data = nullptr;
};

uint qHash(const KsImageProxy& proxy, uint seed = 0);

Q_DECLARE_METATYPE(KsImageProxy)
