// Writes the generated seed corpus of the fuzz targets whose inputs no
// sample file gives: each record as the program's own writers write it.
//   build/fuzz/fuzz_make_seeds fuzz/corpus
// Not a fuzz target; run by hand when a stored form changes.
#include "FuzzEnvironment.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsCachedPreview.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsBlobManager.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsLUT.h"
#include "numerics/KsNeuralNet.h"
#include "params/KsPreset.h"
#include "params/KsPresetDatabase.h"
#include "pixel/KsSpectrum.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "processing/profiles/KsProfileText.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Set once in main before the record writers run, since writeSeed builds its paths from it.
QString g_out;

// Makes the target's folder on demand and replaces an older seed of the same name. A failure is
// only reported on stderr: the run goes on to the next seed and the exit code stays 0.
void writeSeed(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(g_out + QLatin1Char('/') + target);
    QFile file(g_out + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

// Copies the bytes out, so the result stays valid after the stream is gone.
QByteArray streamBytes(KsMemoryStream& stream)
{
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns a new object that the caller must take over; records puts it in a KsRefPtr.
KsNoiseProfile* noiseProfile()
{
    auto* profile = new KsNoiseProfile;
    for (int channel = 0; channel < 3; ++channel) {
        KsLUT table;
        table.init(0.0f, 1.0f, 8);
        // The channel shifts the curve, so the three tables differ: channel 0 runs from 0.001 to
        // 0.008, channel 2 from 0.003 to 0.010.
        for (int i = 0; i < 8; ++i)
            table.setY(i, 0.001f * float(i + 1 + channel));
        profile->setLut(channel, table);
    }
    profile->setClipLevels(0.95f, 0.97f, 0.96f);
    profile->setValid(true);
    return profile;
}

void records(const QString& temp)
{
    {
        KsRefPtr<KsNoiseProfile> profile(noiseProfile());
        KsMemoryStream out;
        // Set before the write, because it governs how the multi-byte values are laid out.
        out.setByteOrder(1);
        profile->write(out, true);
        writeSeed("noise_profile", "three_channels", streamBytes(out));
    }
    {
        // The count passed below must equal the length of this array.
        const float values[] = {0.1f, 0.2f, 0.4f, 0.5f, 0.45f, 0.3f};
        KsSpectrum spectrum(values, 6, 400.0f, 50.0f);
        KsMemoryStream out;
        out.setByteOrder(1);
        spectrum.write(out);
        writeSeed("spectrum", "six_samples", streamBytes(out));
    }
    {
        KsNeuralNet net;
        net.setLayers({3, 5, 2});
        // The network saves to a path, not a stream, so its bytes take a detour through the
        // scratch folder.
        net.save(temp + "/net.weights");
        writeSeed("neural_net", "three_five_two", fileBytes(temp + "/net.weights"));
    }
    {
        KsIllumProfile profile;
        profile.saveFile(temp + "/light.colorprof", true);
        writeSeed("illum_profile", "default", fileBytes(temp + "/light.colorprof"));
        // The same profile in its text form. UTF-8 matches KsProfileTextFuzzer, which decodes its
        // input with fromUtf8.
        writeSeed("profile_text", "illum_default", ksProfileToText(profile).toUtf8());
    }
    {
        KsCameraProfile profile;
        KsMemoryStream out;
        out.setByteOrder(1);
        profile.write(out, false);
        // Two zero bytes go in front, so the profile's own data begins at offset 2 of the seed.
        writeSeed("camera_profile", "default", QByteArray(2, '\0') + streamBytes(out));
    }
}

void settingsFiles(const QString& temp)
{
    {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(QStringLiteral("Warm"));
        // The same kind string that KsPresetFuzzer registers; keep the two in step.
        preset->setKind(QStringLiteral("FuzzKind"));
        preset->xmp().setString("http://ns.adobe.com/xap/1.0/", "Label", QStringLiteral("Red"));
        KsPresetDatabase::writePresetFile(*preset, temp + "/warm.preset");
        writeSeed("preset", "warm", fileBytes(temp + "/warm.preset"));
    }
    {
        KsBlobManager store(temp + "/blobs", QStringLiteral("blob"));
        store.createDirectory();
        store.write(QStringLiteral("Item"), QStringLiteral("An item"), QByteArray("payload bytes"));
        writeSeed("blob_store", "item", fileBytes(store.blobPath(QStringLiteral("Item"))));
    }
    {
        // Comes before the first load, so that the lists are read from and saved to the scratch
        // folder and not the folder in use before. Each append goes to the list that the save
        // after it writes out.
        setLensDataFolder(temp);
        loadUserLenses().append(KsUserLens(QStringLiteral("Canon"), QStringLiteral("Canon EOS 5D"),
                                           QStringLiteral("*"), QStringLiteral("EF 50mm f/1.8 | II")));
        saveUserLenses();
        // The first four fields equal those of the probe in KsUserLensFuzzer, so this entry gives
        // its matching a full agreement to work on.
        loadLensAliases().append(KsUserLens(QStringLiteral("Canon"), QStringLiteral("Canon EOS 5D"),
                                            QStringLiteral("123"), QStringLiteral("EF 50mm f/1.8"),
                                            QStringLiteral("Nifty fifty")));
        saveLensAliases();
        writeSeed("user_lens", "lenses", fileBytes(userLensesPath()));
        writeSeed("user_lens", "aliases", fileBytes(lensAliasesPath()));
    }
}

// Fills a real cache in the scratch folder, then copies its record files out as seeds. The first
// byte of each seed is a number for the kind of record: 0 to 3 for the records of the image, 4 for
// the root file, 5 for the subfolder preview.
void browserCache(const QString& temp)
{
    // Sends the user's native settings to the scratch folder. It affects only QSettings objects
    // made later, so it must stay ahead of the cache.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp + "/settings");
    const QString image = temp + "/image.jpg";
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(image);
    KsBrowserCache cache;
    cache.open(temp + "/appdata");
    for (int sizeClass : {160, 640, 1920}) {
        KsCachedPreview preview;
        preview.setSizeClass(uint32_t(sizeClass));
        preview.setUpToDate(true);
        // The buffer writes straight into the preview's own array, so the JPEG has to be saved
        // before the preview is inserted.
        QBuffer buffer(&preview.encodedImage());
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        cache.insertPreview(image, sizeClass, preview);
    }
    KsMetadata record;
    record.load(image, 0);
    cache.insertProperties(image, record);
    // Parallel to classes: index 1 gives the seed record_640, made of the byte 1 and then the
    // record file for size class 640.
    const int selectors[] = {0, 1, 2, 3};
    const int classes[] = {160, 640, 1920, 0};
    for (int i = 0; i < 4; ++i)
        writeSeed("browser_cache", QStringLiteral("record_%1").arg(classes[i]),
                  QByteArray(1, char(selectors[i])) + fileBytes(cache.recordPath(image, classes[i])));
    // A subfolder preview as the cache saves it, with its fingerprint.
    KsCachedPreview large;
    large.setSizeClass(1920);
    // A constant value, so the fingerprint does not vary from run to run.
    large.setFingerprint(QByteArray(16, char(0x5A)));
    QBuffer buffer(&large.encodedImage());
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    // The seed is written only if the cache reports that it saved the preview.
    if (cache.saveSubfolderPreview(image, large))
        writeSeed("browser_cache_subfolders", "subfolder_preview",
                  QByteArray(1, char(5)) + fileBytes(KsBrowserCache::subfolderPreviewPath(image)));
    cache.close();
    // Read after close, so the seed holds the root file as the closed cache leaves it.
    writeSeed("browser_cache", "root", QByteArray(1, char(4)) + fileBytes(temp + "/appdata/browser_cache/.root"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    ksFuzzSetUpParsers();
    g_out = QString::fromLocal8Bit(argv[1]);
    // Removed with its contents when main returns; what lasts is what writeSeed has put under
    // g_out.
    QTemporaryDir temp;
    records(temp.path());
    settingsFiles(temp.path());
    browserCache(temp.path());
    return 0;
}
