// Rewrites one file in a loop, alternating between two versions, until it
// is killed: the writer under test is named by the first argument
// ("sidecar", "preset", "blob" or "embedded"), the folder by the second.
// Prints "ready" once the first version is in place.

#include "formats/metadata/KsXmpFiles.h"
#include "io/KsBlobManager.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "params/KsPresetDatabase.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// The two versions: "Generation" 0 or 1 and a body of that many letters.
void fill(KsXMP& xmp, int generation)
{
    xmp.setInt(kXmpNsSv, "Generation", generation);
    xmp.setString(kXmpNsSv, "Body", QString(200, QLatin1Char(generation ? 'b' : 'a')));
}

void writeOnce(const char* writer, const QString& folder, int generation)
{
    if (std::strcmp(writer, "sidecar") == 0) {
        KsXMP xmp;
        fill(xmp, generation);
        xmp.writeFile(folder + QStringLiteral("/IMG_0001.xmp"), true);
    } else if (std::strcmp(writer, "preset") == 0) {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(QStringLiteral("Kill"));
        fill(preset->xmp(), generation);
        KsPresetDatabase::writePresetFile(*preset, folder + QStringLiteral("/Kill.preset"));
    } else if (std::strcmp(writer, "blob") == 0) {
        KsBlobManager store(folder, QStringLiteral("smart_ca"));
        store.write(QStringLiteral("Canon_EOS"), QStringLiteral("Canon : EOS"),
                    QByteArray(200, generation ? 'b' : 'a'));
    } else {
        KsXMP xmp;
        fill(xmp, generation);
        saveXmpToFile(xmp, folder + QStringLiteral("/IMG_0001.jpg"), true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    initXmpToolkit();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (int i = 0;; ++i) {
        writeOnce(argv[1], folder, i % 2);
        if (i == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
