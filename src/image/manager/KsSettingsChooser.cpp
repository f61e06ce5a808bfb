/*
 * Keeps one process-wide pair of dialog callbacks and routes settings questions to it, answering 0
 * where the needed callback is empty.
 */
#include "image/manager/KsSettingsChooser.h"

#include <utility>

namespace {

// Installed once at start-up and asked on the GUI thread only.
KsSettingsChooser& installed()
{
    static KsSettingsChooser chooser;
    return chooser;
}

} // namespace

void ksSetSettingsChooser(KsSettingsChooser chooser)
{
    installed() = std::move(chooser);
}

KsSettingsChooser ksSettingsChooser()
{
    return installed();
}

uint32_t ksChooseSettingsForImage(const QString& title, const KsImageRef& image, const QString& settingsGroup)
{
    // Works on a copy, so the callable stays alive while it runs even if ksSetSettingsChooser
    // replaces the installed pair meanwhile.
    const KsSettingsChooser chooser = installed();
    return chooser.forImage && image ? chooser.forImage(title, image, settingsGroup) : 0;
}

uint32_t ksChooseSettingsForFile(const QString& title, const KsMetadata& metadata, const QString& settingsGroup)
{
    const KsSettingsChooser chooser = installed();
    return chooser.forFile ? chooser.forFile(title, metadata, settingsGroup) : 0;
}
