#pragma once

// What a plug-in tells its host before the host calls it: kind, names,
// entry point, supported modes and limits. Each plug-in exports one table
// as data under the symbol KSH_PROPERTIES_SYMBOL; the host reads the entry
// point's name from it and looks that symbol up.

#include "plugins/host/KshTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KSH_PROPERTIES_SYMBOL "SorvanePluginProperties"
#define KSH_PROPERTIES_SIGNATURE KSH_FOURCC('S', 'v', 'P', 'T')
#define KSH_PROPERTIES_VERSION 1

#define KSH_KIND_FILTER KSH_FOURCC('8', 'B', 'F', 'M')
#define KSH_KIND_FORMAT KSH_FOURCC('8', 'B', 'I', 'F')

// Bits of modeFlags.
#define KSH_MODE_RGB 0x1u

typedef struct KshPluginProperties
{
    uint32_t signature;
    int32_t version;
    uint32_t kind;
    const char* name;
    const char* category;
    int16_t versionMajor;
    int16_t versionMinor;
    const char* entryPoint;
    uint32_t modeFlags;
    const char* enableExpression;
    int32_t maxWidth;
    int32_t maxHeight;
    uint8_t filterLayers;
    // The action's scripting: class and event codes, and the key text.
    uint32_t scriptClass;
    uint32_t scriptEvent;
    const char* scriptingKey;
} KshPluginProperties;

#ifdef __cplusplus
}
#endif
