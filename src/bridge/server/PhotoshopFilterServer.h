#pragma once

#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/server/AppServerBase.h"

#include <QString>

#include <mutex>

namespace ksb {
class Pixmap;
class SvExifData;
class SvICCprofile;
class SvXmpData;
}

// The session server of the Photoshop filter plug-in: one request method
// per transaction of a filter run. getImagePixels is also called from the
// threads that compute tiles; the connection admits one exchange at a
// time, so each request meets its own answer.
class PhotoshopFilterServer : public AppServerBase
{
public:
    // The plug-in is asked for its image description, its profile and
    // its recorded settings on the connection's thread (beginSession).
    PhotoshopFilterServer(HostLinkServer* host, KsBridgeTcpServerThread* connection);
    ~PhotoshopFilterServer() override;

    // The answers to the profile and settings requests made as the session
    // began: the result of the request (1 when it was not made), and the
    // bytes on 0.
    int32_t startingIccProfile(ksb::SvICCprofile& out);
    int32_t startingControlSettings(ksb::SvControlSettings& out);

    int32_t putImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           ksb::Pixmap& pixmap);
    // As putImagePixels, but the block is queued and shares the pixmap's
    // pixels until it is written: the caller keeps them unchanged until
    // waitForQueuedRequests has returned.
    int32_t queueImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right,
                             int32_t bottom, ksb::Pixmap& pixmap);
    int32_t getImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           ksb::Pixmap& pixmap);
    int32_t getMaskPixels(int32_t left, int32_t top, int32_t right, int32_t bottom, ksb::Pixmap& pixmap);
    int32_t getIccProfile(ksb::SvICCprofile& out);
    int32_t getExifData(ksb::SvExifData& out);
    int32_t getXmpData(ksb::SvXmpData& out);

protected:
    void afterDescription() override;

private:
    struct Starting
    {
        int32_t profileResult = 1;
        ksb::SvICCprofile profile;
        int32_t settingsResult = 1;
        ksb::SvControlSettings settings;
    };

    int32_t writeImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right,
                             int32_t bottom, ksb::Pixmap& pixmap, bool queued);
    bool withinLevel(int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    int32_t fetchPixmap(uint32_t tid, const ksb::TransArg& request, uint32_t expected, ksb::Pixmap& pixmap);

    std::mutex m_startingMutex;
    Starting m_starting;
};
