/*
 * Sends the profile, image description and pixels of a developed file to the plug-in as requests
 * through AppServerBase. Profile and description go through sendRequest, pixel blocks through
 * writeRequest after a check of their level and channel.
 */
#include "bridge/server/PhotoshopFileServer.h"

#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_imageinfo.h"
#include "bridge/protocol/TD_imagepixels.h"

PhotoshopFileServer::PhotoshopFileServer(HostLinkServer* host, KsBridgeTcpServerThread* connection)
    : AppServerBase(host, connection)
{
}

PhotoshopFileServer::~PhotoshopFileServer() = default;

int32_t PhotoshopFileServer::putIccProfile(const ksb::SvICCprofile& profile)
{
    const TD_iccprofile payload(profile);
    return sendRequest(KsbTID_PutIccProfile, &payload);
}

int32_t PhotoshopFileServer::putPsImageInfo(const ksb::PsImageInfo& description, bool thenDone)
{
    const TD_imageinfo payload(description);
    const int32_t result = sendRequest(KsbTID_PutPsImageInfo, &payload);
    if (result != 0 || !thenDone)
        return result;
    // Sent only once the description request has given 0; a failure here is reported as 1,
    // whatever its own code.
    return sendRequest(KsbTID_DoneWithImage) == 0 ? 0 : 1;
}

int32_t PhotoshopFileServer::putImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, ksb::Pixmap& pixmap)
{
    if (!isConnected())
        return status();
    if (level != 0 || channel < 1 || channel > 3)
        return -3;
    pixmap.setLeft(left);
    pixmap.setTop(top);
    // right and bottom are exclusive: left 10, right 74 gives width 64. right must not be below
    // left, as the difference becomes unsigned.
    pixmap.setWidth(uint32_t(right - left));
    pixmap.setHeight(uint32_t(bottom - top));
    const TD_imagepixels payload(pixmap);
    return writeRequest(KsbTID_PutImagePixels, &payload);
}
