#pragma once

#include "params/KsSettingsGroup.h"

#include <QString>

#include <cstdint>

class KsXMP;

// One stage of an image's stack, described once: the stage's name (its
// boolean in settings packets), the raster class that carries it and the
// parameter set (instance) of that raster that switches it, the image
// kinds it applies to, whether it is the layer's source, the settings
// groups its settings belong to with its class's group copy, how the
// raster class is registered, and what the editor shows of it.
struct KsStageRow
{
    using GroupCopy = void (*)(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                               const char* destinationNs, KsXMP& destination);

    const char* stageName;
    const char* className;
    int32_t instance;
    bool raw;
    bool nonRaw;
    bool source;
    KsSettingsGroups groups;
    // Null for a class without settings of its own.
    GroupCopy groupCopy;
    // Null for a class this library does not define.
    void (*registerClass)();

    // The editor's row: the key of its list order ("editor/filter_list"),
    // the titles (in the translation context "KsEditBrowser"; the title
    // may hold "%1", the generic title has no placeholder or is empty), an
    // adjustment (true) or an input stage, its help page, and its place in
    // the editor's list before the user orders it.
    const char* editorKey;
    const char* title;
    const char* genericTitle;
    bool isFilter;
    const char* helpPage;
    int editorPosition;

    // What the editor does while the stage is edited: whether the
    // before/after view applies, whether the view zooms out to the whole
    // image (and back afterwards); whether the histogram below the stage
    // reads its fixed 0 to 256 range; and whether the stage is hidden in
    // the Photoshop filter plug-in's sessions.
    bool beforeAfter;
    bool zoomToFitOnEdit;
    bool histogramSource;
    bool hiddenInFilterPlugIn;

    // Whether resetting a raw image switches the stage on, and whether the
    // stage needs the raw mosaic (it is passed over when the file's reader
    // delivered finished pixels).
    bool rawDefault;
    bool needsMosaic;

    bool appliesTo(bool rawImage) const { return rawImage ? raw : nonRaw; }
};

// The rows in stack order, which is also the order of the settings copy.
const KsStageRow* ksStageRows();
int ksStageRowCount();

// The row of the class and instance, or null.
const KsStageRow* ksStageRowOf(const QString& className, int32_t instance);
// The row of the stage name, or null.
const KsStageRow* ksStageRowNamed(const char* stageName);
// Whether any row of the class has the trait (a member of KsStageRow).
bool ksStageClassHas(const QString& className, bool KsStageRow::*trait);
