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
//
// A row is built by name: ksStageRow() gives the stage, its class and
// instance with every trait off, and each named step below sets one part.
struct KsStageRow
{
    using GroupCopy = void (*)(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                               const char* destinationNs, KsXMP& destination);

    // The image kinds a stage applies to.
    enum Images
    {
        RawImages,
        OtherImages,
        AllImages,
    };

    const char* stageName = "";
    const char* className = "";
    int32_t instance = 0;
    bool raw = false;
    bool nonRaw = false;
    bool source = false;
    KsSettingsGroups groups;
    // Null for a class without settings of its own.
    GroupCopy groupCopy = nullptr;
    // Null for a class this library does not define.
    void (*registerClass)() = nullptr;

    // The editor's row: the key of its list order ("editor/filter_list"),
    // the titles (in the translation context "KsEditBrowser"; the title
    // may hold "%1", the generic title has no placeholder or is empty), an
    // adjustment (true) or an input stage, its help page, and its place in
    // the editor's list before the user orders it.
    const char* editorKey = "";
    const char* title = "";
    const char* genericTitle = "";
    bool isFilter = false;
    const char* helpPage = "";
    int editorPosition = 0;

    // What the editor does while the stage is edited: whether the
    // before/after view applies, whether the view zooms out to the whole
    // image (and back afterwards); whether the histogram below the stage
    // reads its fixed 0 to 256 range; and whether the stage is hidden in
    // the Photoshop filter plug-in's sessions.
    bool beforeAfter = false;
    bool zoomToFitOnEdit = false;
    bool histogramSource = false;
    bool hiddenInFilterPlugIn = false;

    // Whether resetting a raw image switches the stage on, and whether the
    // stage needs the raw mosaic (it is passed over when the file's reader
    // delivered finished pixels).
    bool rawDefault = false;
    bool needsMosaic = false;

    bool appliesTo(bool rawImage) const { return rawImage ? raw : nonRaw; }

    // --- The named steps that build a row ---

    constexpr KsStageRow appliesToImages(Images images) const
    {
        KsStageRow r = with(&KsStageRow::raw, images != OtherImages);
        r.nonRaw = images != RawImages;
        return r;
    }
    // The layer's source.
    constexpr KsStageRow asSource() const { return with(&KsStageRow::source); }
    constexpr KsStageRow withSettings(KsSettingsGroups settingsGroups, GroupCopy copy) const
    {
        KsStageRow r = *this;
        r.groups = settingsGroups;
        r.groupCopy = copy;
        return r;
    }
    constexpr KsStageRow registeredBy(void (*registration)()) const
    {
        KsStageRow r = *this;
        r.registerClass = registration;
        return r;
    }
    // The editor's row of an input stage; asFilter() makes it an
    // adjustment.
    constexpr KsStageRow inEditor(const char* key, const char* editorTitle, const char* generic, const char* help,
                                  int position) const
    {
        KsStageRow r = *this;
        r.editorKey = key;
        r.title = editorTitle;
        r.genericTitle = generic;
        r.helpPage = help;
        r.editorPosition = position;
        return r;
    }
    constexpr KsStageRow asFilter() const { return with(&KsStageRow::isFilter); }
    constexpr KsStageRow withBeforeAfter() const { return with(&KsStageRow::beforeAfter); }
    constexpr KsStageRow zoomingToFitOnEdit() const { return with(&KsStageRow::zoomToFitOnEdit); }
    constexpr KsStageRow asHistogramSource() const { return with(&KsStageRow::histogramSource); }
    constexpr KsStageRow hiddenInFilterPlugInSessions() const { return with(&KsStageRow::hiddenInFilterPlugIn); }
    constexpr KsStageRow onByDefaultForRaw() const { return with(&KsStageRow::rawDefault); }
    constexpr KsStageRow needingMosaic() const { return with(&KsStageRow::needsMosaic); }

private:
    constexpr KsStageRow with(bool KsStageRow::*trait, bool on = true) const
    {
        KsStageRow r = *this;
        r.*trait = on;
        return r;
    }
};

// The start of a row: the stage, its raster class and instance, every
// trait off.
constexpr KsStageRow ksStageRow(const char* stageName, const char* className, int32_t instance)
{
    KsStageRow r;
    r.stageName = stageName;
    r.className = className;
    r.instance = instance;
    return r;
}

// The rows in stack order, which is also the order of the settings copy.
const KsStageRow* ksStageRows();
int ksStageRowCount();

// The row of the class and instance, or null.
const KsStageRow* ksStageRowOf(const QString& className, int32_t instance);
// The row of the stage name, or null.
const KsStageRow* ksStageRowNamed(const char* stageName);
// Whether any row of the class has the trait (a member of KsStageRow).
bool ksStageClassHas(const QString& className, bool KsStageRow::*trait);
