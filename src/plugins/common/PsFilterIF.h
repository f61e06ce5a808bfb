#pragma once

#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbPsImageInfo.h"
#include "plugins/common/PsFilterData.h"
#include "plugins/common/PsSuiteUser.h"

#include <QString>

#include <cstdint>

// The filter layer over the host's records: stores the call, dispatches
// the selectors to virtual handlers and turns the filter record, the
// big-document record, the document description and the channel ports
// into what the bridge needs: the image description, pixel reads by level
// and rectangle, pixel writes into the base level and selection-mask
// reads.
//
// Rectangles that come from the peer are checked against the description
// that fillImageInfo made before the host is called: a read must lie inside
// its level's bounds, a write and a mask read inside level 0's, and none
// may be empty or inverted. A refused request allocates nothing. None of
// the operations throws.
//
// Called on the host's thread (selector handlers) and, during a session,
// on the bridge thread while the host's thread waits; never from both at
// once.
class PsFilterIF : public PsSuiteUser
{
public:
    PsFilterIF(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result);
    ~PsFilterIF() override;

    virtual bool setCall(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result);
    virtual bool dispatch();
    virtual void onAbout();
    virtual void onParameters();
    virtual void onPrepare();
    virtual void onStart();
    virtual void onContinue();
    virtual void onFinish();

    virtual void fillImageInfo(ksb::PsImageInfo& info, const PsFilterData* parameterBlock);
    virtual QString imageInfoText(const ksb::PsImageInfo& info) const;
    virtual bool readImagePixels(int32_t channelType, int32_t level, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, ksb::Pixmap& pixmap);
    // Writes the pixmap's bytes; the handle is released on return.
    virtual bool writeImagePixels(int32_t channelType, int32_t level, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom, ksb::Pixmap pixmap);
    virtual bool readMaskPixels(int32_t left, int32_t top, int32_t right, int32_t bottom, ksb::Pixmap& pixmap);
    virtual bool getControlSettings(ksb::SvControlSettings& settings);
    virtual bool putControlSettings(ksb::SvControlSettings settings);
    virtual bool checkParameters(bool fromParameters);
    virtual bool saveParameters();

    virtual QString imagePathname() const;
    // Rows (v) and columns (h).
    virtual KshPoint32 imageSize() const;
    virtual int32_t imageMode() const;
    virtual KshRect32 filterRect() const;
    virtual void setInRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void setOutRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void setMaskRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual KshFixed imageHRes() const;
    virtual KshFixed imageVRes() const;
    virtual int32_t planes() const;
    virtual void setOutPlanes(int16_t lo, int16_t hi);
    virtual void setInPlanes(int16_t lo, int16_t hi);
    // True when the host reported an error (the result is then 2).
    virtual bool advanceState();

    KshChannelPort readPort(int32_t channelType) const;
    KshChannelPort writePort(int32_t channelType) const;
    KshChannelPort selectionPort() const;
    bool canWrite(KshChannelPort port) const;

    int32_t result() const { return m_result; }
    void setResult(int32_t result) { m_result = result; }
    int16_t selector() const { return m_selector; }
    const ksb::PsImageInfo& imageInfo() const { return m_imageInfo; }

protected:
    // Calls the handler of the stored selector; false and result 2 for a
    // selector without one. Exceptions pass through.
    bool dispatchSelector();
    // Whether the rectangle is non-empty and inside the level's bounds of
    // the current description.
    bool insideLevel(int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    bool uses32BitCoordinates() const;

    int32_t m_result = 0;
    int16_t m_selector = 0;
    int16_t* m_resultPtr = nullptr;
    ksb::PsImageInfo m_imageInfo;

private:
    void fillLevels(ksb::PsImageInfo& info, KshChannelPort port) const;
    // The document's target composite channel of that type, or null.
    const KshChannelDesc* compositeChannel(int32_t channelType) const;
};
