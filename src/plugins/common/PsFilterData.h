#pragma once

// The flags of a filter's parameter block that go into the image
// description; the filter plug-in's own block derives from this.
class PsFilterData
{
public:
    virtual ~PsFilterData();

    bool showGui = true;
    bool inAction = false;
    bool saveActionSettings = false;
};
