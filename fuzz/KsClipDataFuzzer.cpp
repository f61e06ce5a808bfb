// Fuzz entry for the clipping-data files kept beside camera profiles, which
// a user may copy in from elsewhere: the bytes are read as the file, the
// levels of a few ISO speeds are looked up and changed, and the records are
// written back and read again, as the raw converter does with the levels
// it measures. Every input must read as a list of records, empty or not.
#include "FuzzFiles.h"

#include "pixel/KsPixel.h"
#include "processing/profiles/KsCameraProfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    static const bool folder = [] {
        KsCameraProfile::setProfileDirectory(ksFuzzFolder());
        return true;
    }();
    (void)folder;
    const QString path = ksFuzzWriteFile(QStringLiteral("camera.clip"), data, size);
    if (path.isEmpty())
        return 0;
    QList<KsCameraProfile::ClipRecord> records = KsCameraProfile::readClipData(path);
    for (float iso : {0.0f, 100.0f, 3200.0f, -1.0f}) {
        KsPixel levels;
        if (KsCameraProfile::findClipLevels(records, iso, levels))
            levels.r = levels.r * 1.5f;
        KsCameraProfile::setClipLevels(records, iso, levels);
    }
    KsCameraProfile::writeClipData(path, records);
    KsCameraProfile::readClipData(path);
    return 0;
}
