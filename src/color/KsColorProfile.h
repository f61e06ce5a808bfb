#pragma once

#include "core/KsGUID.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"

#include <QString>
#include <lcms2.h>
#include <functional>
#include <memory>

class KsByteStream;
class KsGammaCurve;
class KsLcmsContext;
class KsRGBPrimaries;
class KsColorProfile;

using KsColorProfileRef = KsRefPtr<KsColorProfile>;

// The program's handle on one ICC profile, held as a Little CMS profile.
// A profile is made once (loaded or created) by one thread and then shared
// read-only through counted references. Its GUID is renewed whenever its
// content is made, so caches key on the GUID, never on the bytes. Each profile has its own Little CMS
// context, whose error messages become the text of the KsEx that a failed
// load or creation throws.
class KsColorProfile : public KsRefCountBase
{
public:
    // Ids of the built-in colour spaces.
    enum BuiltinId {
        BuiltinSRGB = 0,
        BuiltinAdobeRGB,
        BuiltinBruceRGB,
        BuiltinCIERGB,
        BuiltinColorMatchRGB,
        BuiltinProPhotoRGB,
        BuiltinWideGamutRGB,
        BuiltinInternalGamma2RGB,
        BuiltinInternalLinearRGB,
        BuiltinGrayscaleGamma22,
        BuiltinLabD50,
        BuiltinLabD65,
        BuiltinSRGBLinear,
        BuiltinProPhotoLinearRGB,
        BuiltinGrayscaleLinear,
        BuiltinCount
    };

    KsColorProfile();
    // A profile holding built-in colour space builtinId; an id outside the
    // built-ins leaves the profile empty.
    explicit KsColorProfile(int builtinId);
    ~KsColorProfile() override;

    void clear();
    KsGUID guid() const { return m_guid; }
    cmsHPROFILE handle() const { return m_handle; }
    bool isValid() const { return m_handle != nullptr; }

    static KsColorProfileRef nullProfile();

    void loadFromFile(const QString& path);
    void loadFromMemory(const void* data, unsigned size);
    // Writes the bare ICC bytes as Little CMS serialises them, with no
    // length prefix or padding.
    void saveToMemory(KsByteStream& stream) const;

    QString description() const;
    QString makeAndModel() const;
    int deviceClass() const;
    QString deviceClassName() const;
    int colorSpace() const;
    QString colorSpaceName() const;
    int channelCount() const;

    // Each takes the program's intent number: 0 perceptual, 1 relative
    // colorimetric, 2 absolute colorimetric, 3 saturation.
    bool supportsInputIntent(int intent) const;
    bool supportsOutputIntent(int intent) const;
    bool canProof(int intent) const;

    void createRGB(const QString& name, const KsRGBPrimaries& primaries, float gamma);
    void createRGB(const QString& name, const KsRGBPrimaries& primaries, const KsGammaCurve& curve);
    void createRGB(const QString& name, const KsRGBPrimaries& primaries, const KsGammaCurve& red,
                   const KsGammaCurve& green, const KsGammaCurve& blue);
    void createGray(const QString& name, const KsRGBPrimaries& primaries, float gamma);
    void createGray(const QString& name, const KsRGBPrimaries& primaries, const KsGammaCurve& curve);
    void createLab(const QString& name, const float white[2]);

    // Process-wide shared profiles of the built-in colour spaces.
    static KsColorProfileRef sRGB();
    static KsColorProfileRef adobeRGB();
    static KsColorProfileRef bruceRGB();
    static KsColorProfileRef cieRGB();
    static KsColorProfileRef colorMatchRGB();
    static KsColorProfileRef proPhotoRGB();
    static KsColorProfileRef wideGamutRGB();
    static KsColorProfileRef internalGamma2RGB();
    static KsColorProfileRef internalLinearRGB();
    static KsColorProfileRef grayscaleGamma22();
    static KsColorProfileRef labD50();
    static KsColorProfileRef labD65();
    static KsColorProfileRef sRGBLinear();
    static KsColorProfileRef proPhotoLinearRGB();
    static KsColorProfileRef grayscaleLinear();

private:
    static KsColorProfileRef builtin(int builtinId);
    void makeBuiltin(int builtinId);
    void openWith(const std::function<cmsHPROFILE(cmsContext)>& open);
    void createWith(const QString& failure, const QString& name,
                    const std::function<cmsHPROFILE(cmsContext)>& create);
    void adopt(std::unique_ptr<KsLcmsContext> context, cmsHPROFILE handle);

    cmsHPROFILE m_handle = nullptr;
    KsGUID m_guid;
    std::unique_ptr<KsLcmsContext> m_context;
};
