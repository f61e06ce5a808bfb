#pragma once

#include "bridge/server/AppServerBase.h"

#include <QString>

namespace ksb {
class Pixmap;
class SvICCprofile;
}

// The session server of the Photoshop file-format plug-in: the requests
// of a file run, which sends the developed file back.
class PhotoshopFileServer : public AppServerBase
{
public:
    // Asks the plug-in for its image description before it returns.
    PhotoshopFileServer(HostLinkServer* host, KsBridgeTcpServerThread* connection);
    ~PhotoshopFileServer() override;

    int32_t putIccProfile(const ksb::SvICCprofile& profile);
    int32_t putPsImageInfo(const ksb::PsImageInfo& description, bool thenDone);
    int32_t putImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           ksb::Pixmap& pixmap);
};
