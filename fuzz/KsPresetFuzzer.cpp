// Fuzz entry for preset files, which users share: the bytes are read as a
// preset file and, in a user folder, by the preset database's listing.
// Every input must read, be passed over or throw KsEx.
#include "FuzzEnvironment.h"
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "params/KsPreset.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetType.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (17u << 20))
        return 0;
    ksFuzzSetUpParsers();
    static const KsPresetType kind(QStringLiteral("FuzzKind"), QStringLiteral("fuzz"), QStringLiteral("fuzzpreset"));
    static const bool registered = [] {
        QDir().mkpath(ksFuzzFolder() + QStringLiteral("/presets/fuzz"));
        KsPresetDatabase::setUserFolder(ksFuzzFolder() + QStringLiteral("/presets"));
        KsPresetDatabase::instance().registerKind(kind);
        return true;
    }();
    (void)registered;
    const QString path = ksFuzzWriteFile(QStringLiteral("presets/fuzz/Shared.fuzzpreset"), data, size);
    if (path.isEmpty())
        return 0;
    try {
        KsRefPtr<KsPreset> preset = KsPresetDatabase::readPresetFile(path);
        preset->toPacket();
    } catch (const KsEx&) {
    }
    KsPresetDatabase::instance().reload();
    try {
        KsPresetDatabase::instance().presets(kind.kind());
    } catch (const KsEx&) {
    }
    return 0;
}
