#pragma once

class KsStatus;

// A Photoshop session that an image owns: the file-format plug-in's or the
// filter plug-in's. The bridge implements it; deleting the object ends the
// session with the plug-in.
class KsPhotoshopSession
{
public:
    virtual ~KsPhotoshopSession();
    // Sends the rendered image back to the plug-in; throws KsEx with a
    // message on failure.
    virtual void send(KsStatus* status) = 0;
};
