#pragma once

#include "image/document/KsImage.h"

#include <functional>

class KsParamSpec;
class KsRaster;
class KsRasterViewer;
class KsReadLocker;
class QWidget;

// Makes the control of a parameter for the filter panel: one control
// class per kind of parameter, set up for the filter, its viewer and its
// image, with the room the panel leaves around it. Groups and spacers
// make no control: the panel lays those out itself.
class KsParamControlFactory
{
public:
    // What the controls are made for. underReadLock runs its argument with
    // a read hold of the image's lock (the panel's build hold, when one is
    // held).
    struct Context
    {
        KsRaster* raster = nullptr;
        KsRasterViewer* viewer = nullptr;
        KsImageRef image;
        std::function<void(const std::function<void(KsReadLocker&)>&)> underReadLock;
    };

    // A made control and the spacing before and after it, in unscaled
    // pixels; usesTools when its toolActivated and toolDeactivated signals
    // are to reach the panel.
    struct Made
    {
        QWidget* control = nullptr;
        int spaceBefore = 0;
        int spaceAfter = 0;
        bool usesTools = false;
    };

    // previousType is the kind of the parameter before, -1 for the first.
    // Throws KsEx "KsFilterPanel:  Unknown param type" for a kind without
    // a control, a group or a spacer among them.
    static Made create(KsParamSpec* param, int previousType, QWidget* parent, const Context& context);
};
