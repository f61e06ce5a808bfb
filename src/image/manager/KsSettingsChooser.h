#pragma once

#include "image/document/KsImage.h"

#include <QString>

#include <cstdint>
#include <functional>

class KsMetadata;

// How the image manager lets the user choose settings groups: the editor's
// settings-subset dialog, which sits above the image layer, is installed
// here by the editor at start-up (ksInstallEditor). Each asks with the dialog's title and
// the settings group under which the dialog keeps its check boxes, and
// answers the chosen settings-group mask, 0 when cancelled. GUI thread.
struct KsSettingsChooser
{
    // For an open image; the dialog asks the image whether it is raw.
    std::function<uint32_t(const QString& title, const KsImageRef& image, const QString& settingsGroup)> forImage;
    // For a file that is not open, raw or not by its metadata record.
    std::function<uint32_t(const QString& title, const KsMetadata& metadata, const QString& settingsGroup)> forFile;
};

void ksSetSettingsChooser(KsSettingsChooser chooser);
KsSettingsChooser ksSettingsChooser();

// The installed chooser's answer; 0 (nothing chosen) while none is
// installed.
uint32_t ksChooseSettingsForImage(const QString& title, const KsImageRef& image, const QString& settingsGroup);
uint32_t ksChooseSettingsForFile(const QString& title, const KsMetadata& metadata, const QString& settingsGroup);
