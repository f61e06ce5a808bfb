#pragma once

#include "core/KsRefCountBase.h"
#include "image/document/KsImage.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

// What a KsImageProxy points to: one image file with its Photoshop binding
// and copy index, and the open image when there is one. Path, mode and
// copy index never change. The image reference is read from any thread
// and replaced on the GUI thread, so it sits behind a small lock of its
// own; the busy flag is atomic. Its references are counted through
// KsImageProxy only, which removes a registered proxy from the registry
// under the registry's lock when the last reference goes.
class KsImageProxyData : public KsRefCountBase
{
public:
    enum Flags : uint32_t { BackgroundBusy = 0x1 };

    KsImageProxyData(int32_t mode, const QString& path, int32_t copyIndex, bool registered);
    ~KsImageProxyData() override;

    int32_t photoshopMode() const { return m_mode; }
    const QString& filePath() const { return m_path; }
    int32_t copyIndex() const { return m_copyIndex; }
    bool isRegistered() const { return m_registered; }

    // A counted copy; null while the file is not open.
    KsImageRef image() const;
    // The old image is released after the lock is left.
    void setImage(const KsImageRef& image);
    bool holdsImage(const KsImage* image) const;

    bool isBackgroundBusy() const { return (m_flags.load() & BackgroundBusy) != 0; }
    void setBackgroundBusy(bool busy);

private:
    const int32_t m_mode;
    const QString m_path;
    mutable std::mutex m_imageLock;
    KsImageRef m_image;
    const int32_t m_copyIndex;
    std::atomic<uint32_t> m_flags{0};
    const bool m_registered;
};
