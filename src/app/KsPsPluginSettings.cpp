/*
 * Passes the plug-in settings straight through to the default QSettings store, except the ICC
 * profile, which is looked up on first use and then held for the whole process. The raw, JPEG and
 * TIFF switches store no flag of their own: each reads its state from the one shared suffix list,
 * and setting it rewrites its group in that list.
 */
#include "app/KsPsPluginSettings.h"

#include "bridge/protocol/KsbSettings.h"
#include "color/KsColorManager.h"

#include <QSettings>

namespace {

const int kRgbSpace = 5;
const int kDisplayClass = 1;

int intSetting(const char* key, int fallback)
{
    // The fallback serves only a missing key; a stored text that is no number comes back as 0, and
    // no range is checked.
    return QSettings().value(QLatin1String(key), fallback).toInt();
}

void setSetting(const char* key, const QVariant& value)
{
    QSettings().setValue(QLatin1String(key), value);
}

struct KeptProfile
{
    // Kept apart from the profile because null is a valid kept value: after a null is set, the
    // getter returns it without a lookup.
    bool loaded = false;
    KsColorProfileRef profile;
};

KeptProfile& keptProfile()
{
    static KeptProfile kept;
    return kept;
}

bool holdsAny(const QStringList& list, const QStringList& suffixes)
{
    for (const QString& entry : list) {
        if (suffixes.contains(entry.toLower()))
            return true;
    }
    return false;
}

// Takes the group out before appending it, so switching on twice leaves no duplicates: JPG, tif
// with the JPEG group on becomes tif, jpeg, jpg.
void replaceSuffixes(const QStringList& suffixes, bool on)
{
    QStringList list = psFormatPluginFileExtensions();
    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (suffixes.contains(list.at(i).toLower()))
            list.removeAt(i);
    }
    if (on)
        list << suffixes;
    setPsFormatPluginFileExtensions(list);
}

const QStringList& rawSuffixes()
{
    static const QStringList list = {
        QStringLiteral("arw"), QStringLiteral("crw"), QStringLiteral("cr2"), QStringLiteral("dcr"),
        QStringLiteral("dng"), QStringLiteral("iiq"), QStringLiteral("kdc"), QStringLiteral("k25"),
        QStringLiteral("mrw"), QStringLiteral("nef"), QStringLiteral("nrw"), QStringLiteral("orf"),
        QStringLiteral("raf"), QStringLiteral("raw"), QStringLiteral("rw2"), QStringLiteral("rwl"),
        QStringLiteral("pef"), QStringLiteral("srf"), QStringLiteral("sr2"), QStringLiteral("3fr")};
    return list;
}

} // namespace

int psFilePluginTerminationPolicy()
{
    return intSetting("ps_file_plugin/termination_policy", 0);
}

void setPsFilePluginTerminationPolicy(int policy)
{
    setSetting("ps_file_plugin/termination_policy", policy);
}

int psFilePluginBitDepth()
{
    return intSetting("ps_file_plugin/bit_depth", 16);
}

void setPsFilePluginBitDepth(int bits)
{
    setSetting("ps_file_plugin/bit_depth", bits);
}

int psFilePluginSizeFactor()
{
    return intSetting("ps_file_plugin/size_factor", 0);
}

void setPsFilePluginSizeFactor(int factor)
{
    setSetting("ps_file_plugin/size_factor", factor);
}

int psFilePluginResolution()
{
    return intSetting("ps_file_plugin/res", 240);
}

int psFilePluginResolutionUnit()
{
    return intSetting("ps_file_plugin/res_unit", 2);
}

void setPsFilePluginResolution(int resolution, int unit)
{
    setSetting("ps_file_plugin/res", resolution);
    setSetting("ps_file_plugin/res_unit", unit);
}

KsColorProfileRef psFilePluginIccProfile()
{
    KeptProfile& kept = keptProfile();
    if (!kept.loaded) {
        kept.loaded = true;
        // Set before the search, so it stays the answer when no description matches.
        kept.profile = KsColorProfile::adobeRGB();
        const QString wanted =
            QSettings().value(QStringLiteral("ps_file_plugin/icc_profile"), QStringLiteral("---")).toString();
        const QList<KsColorProfileRef> profiles =
            KsColorManager::sortByDescription(KsColorManager::instance()->profiles(kRgbSpace, kDisplayClass));
        // The first match in description order wins when several profiles share a description.
        for (const KsColorProfileRef& profile : profiles) {
            if (profile && profile->description() == wanted) {
                kept.profile = profile;
                break;
            }
        }
    }
    return kept.profile;
}

void setPsFilePluginIccProfile(const KsColorProfileRef& profile)
{
    KeptProfile& kept = keptProfile();
    kept.loaded = true;
    kept.profile = profile;
    // Only the description is stored, so a later process finds the profile by that text; null is
    // written as the same marker the getter uses for a missing key.
    setSetting("ps_file_plugin/icc_profile", profile ? profile->description() : QStringLiteral("---"));
}

void resetPsFilePluginIccProfile()
{
    keptProfile() = KeptProfile();
}

bool psFormatPluginOpensRaw()
{
    // One suffix stands for the whole raw group: a list with nef but no cr2 reads as off, while
    // switching on adds all twenty.
    return holdsAny(psFormatPluginFileExtensions(), {QStringLiteral("cr2")});
}

bool psFormatPluginOpensJpeg()
{
    return holdsAny(psFormatPluginFileExtensions(), {QStringLiteral("jpeg"), QStringLiteral("jpg")});
}

bool psFormatPluginOpensTiff()
{
    return holdsAny(psFormatPluginFileExtensions(), {QStringLiteral("tiff"), QStringLiteral("tif")});
}

void setPsFormatPluginOpensRaw(bool on)
{
    replaceSuffixes(rawSuffixes(), on);
}

void setPsFormatPluginOpensJpeg(bool on)
{
    replaceSuffixes({QStringLiteral("jpeg"), QStringLiteral("jpg")}, on);
}

void setPsFormatPluginOpensTiff(bool on)
{
    replaceSuffixes({QStringLiteral("tiff"), QStringLiteral("tif")}, on);
}
