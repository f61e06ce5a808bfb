#pragma once

#include "bridge/protocol/KsbPsImageInfo.h"
#include "image/document/KsPhotoshopSession.h"
#include "color/KsColorProfile.h"

#include <atomic>
#include <shared_mutex>

class KsImage;
class KsStatus;
class KsXMP;
class PhotoshopFileServer;

// One run of the Photoshop file-format plug-in: the plug-in names a file,
// the program opens and develops it like any other image, and Done sends
// the rendered pixels, the output profile and the metadata back, under
// the file plug-in's settings (size, depth, resolution, profile). The
// job owns its session server and is owned by the image; its destruction
// tells the plug-in DoneWithImage when the image went back, else
// CancelImage.
//
// The send-back writes its blocks on a thread of its own while the
// calling thread (the GUI thread) goes on handling its events and shows
// the progress; the call returns once the image is sent or the send has
// failed, at the answer limit at the latest. The rest runs on the GUI
// thread; the lock keeps the destruction from overlapping a send-back.
class KsPSFileJob : public KsPhotoshopSession
{
public:
    explicit KsPSFileJob(PhotoshopFileServer* server);
    ~KsPSFileJob() override;

    // The session, in the names of the file run below.
    void send(KsStatus* status) override;
    QString imagePath() const override;
    bool hasImageInfo() const override;
    bool isValid() const override;
    int imageWidth() const override;
    int imageHeight() const override;
    bool readActionSettings() override;
    void setImage(KsImage* image) override;
    int peerPort() const override;
    void cancelAndClose(bool lower) override;
    void runCommand(const QStringList& strings) override;

    // The description the plug-in sent, shared with the server's record at
    // the first call; KsEx "Unable to get image info from Photoshop
    // plug-in" when the server has none.
    ksb::PsImageInfo imageInfo();
    // A file run carries no recorded settings: false, the packet untouched.
    bool actionSettings(KsXMP& xmp);
    bool isInteractive() const { return true; }
    // Renders the image's base layer at the chosen size and sends it with
    // its description, profile and metadata. KsEx when the connection is
    // gone or the description or a pixel block cannot be sent; profile
    // and metadata failures are logged and the send-back goes on. A send
    // while one is under way fails at once and sends nothing.
    void sendToPhotoshopFile(KsStatus* status);
    bool isDone() const { return m_done; }

private:
    bool connectedLocked() const;
    ksb::PsImageInfo infoLocked();
    void sendLocked(KsStatus* status);
    void sendBlocks(int level, int width, int height, int bits, const KsColorProfileRef& profile,
                    std::atomic<int>& progress);
    void sendIccProfile();
    void sendMetadata();

    PhotoshopFileServer* m_server;
    mutable std::shared_mutex m_lock;
    KsImage* m_image = nullptr;
    bool m_done = false;
    std::atomic<bool> m_sending{false};
    ksb::PsImageInfo m_info;
    bool m_infoFetched = false;
};
