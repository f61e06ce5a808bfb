// Fuzz entry for XMP sidecars, which other programs write: the bytes are
// both the .xmp sidecar and the shadow sidecar of a small raw file, which
// is then loaded whole and settings-only, with the sidecar merge and the
// shadow files' synchronisation. Every input must load or be passed over;
// nothing may crash.
#include "FuzzEnvironment.h"
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

// A copy of a small Nikon raw beside which the sidecars are written.
QString photoPath()
{
    static const QString path = [] {
        const QString copy = ksFuzzFolder() + QStringLiteral("/photo.nef");
        QFile::copy(QStringLiteral(SORVANE_SAMPLES_DIR "/meta/Nikon/exiftool_Nikon_D70.nef"), copy);
        QDir(ksFuzzFolder()).mkpath(QStringLiteral("_Sorvane"));
        return copy;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    ksFuzzSetUpParsers();
    ksSetShadowXmp(true);
    const QString photo = photoPath();
    if (ksFuzzWriteFile(QStringLiteral("photo.xmp"), data, size).isEmpty()
        || ksFuzzWriteFile(QStringLiteral("_Sorvane/photo.nef.shadow_xmp"), data, size).isEmpty())
        return 0;
    for (int flags : {0, int(KsMetadata::SettingsOnly)}) {
        KsMetadata record;
        try {
            record.load(photo, flags);
        } catch (const KsEx&) {
        }
        record.reportHtml();
    }
    syncShadowXmpWithSidecar(photo);
    syncShadowXmpWithFile(photo);
    KsMetadata sidecar;
    sidecar.loadXmpSidecar(ksFuzzFolder() + QStringLiteral("/photo.xmp"));
    KsMetadata merged;
    merged.mergeFrom(sidecar, true);
    return 0;
}
