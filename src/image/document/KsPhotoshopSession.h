#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class KsImage;
class KsStatus;
class PhotoshopFilterServer;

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

    // What a session knows of the image the plug-in sent. A session
    // without such a description keeps these answers: no path, no image
    // information, not usable, no size, nothing to cancel, no recorded
    // settings.

    // The image path the plug-in reported; may be empty. The file-format
    // plug-in's session names the file to open here; the path comes from
    // the peer and is checked by whoever opens it.
    virtual QString imagePath() const { return QString(); }
    // Whether the plug-in sent its image information, and its showGui
    // flag: whether Photoshop shows the plug-in's dialog.
    virtual bool hasImageInfo() const { return false; }
    virtual bool showGui() const { return true; }
    // True when the session is connected and the image description has at
    // least one pyramid level.
    virtual bool isValid() const { return false; }
    // The size of the filtered area at level 0.
    virtual int imageWidth() const { return 0; }
    virtual int imageHeight() const { return 0; }
    // Marks the session cancelled and tells the plug-in so.
    virtual void cancelImage() {}
    // True when the Photoshop action carried recorded settings and they
    // were applied to the image.
    virtual bool readActionSettings() { return false; }

    // The image the session belongs to; the image owns the session, so the
    // session keeps a plain pointer. Set once the image is open.
    virtual void setImage(KsImage*) {}
    // The plug-in's port on the loopback address, which names the
    // connection in the message log; 0 when unknown.
    virtual int peerPort() const { return 0; }
    // Tells the plug-in CancelImage and closes the connection; with lower
    // set the main window goes behind the other windows.
    virtual void cancelAndClose(bool) {}
    // Sends the RunCommand transaction with the strings; throws KsEx when
    // it cannot be sent.
    virtual void runCommand(const QStringList&) {}

    // The filter session of a new image and its bridge server is made by
    // the maker the bridge installs at start-up (the image layer cannot
    // link the bridge). The session is owned by the caller.
    using FilterJobMaker = std::function<KsPhotoshopSession*(KsImage* image, PhotoshopFilterServer* server)>;
    static void setFilterJobMaker(FilterJobMaker maker);
    // KsEx when no maker is installed or it made nothing.
    static KsPhotoshopSession* makeFilterJob(KsImage* image, PhotoshopFilterServer* server);
};
