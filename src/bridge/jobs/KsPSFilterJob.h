#pragma once

#include "bridge/protocol/KsbPsImageInfo.h"
#include "core/KsCriticalSection.h"
#include "core/KsRefPtr.h"
#include "image/document/KsPhotoshopSession.h"
#include "color/KsColorProfile.h"
#include "color/KsColorTransform.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

class KsChunkyData;
class KsImage;
class KsRect;
class PhotoshopFilterServer;

// Everything the program knows of one run of the Photoshop filter
// plug-in: its session server (owned), the image it feeds, the document's
// description and profile, the transforms that turn the plug-in's pixels
// into the pipeline's samples, and whether the result went back. The job
// is the image's Photoshop session; it is made from the server alone,
// because the editor asks it for the description before the image exists,
// and gets its image through setImage.
//
// The lock guards the server: every operation holds it for reading, the
// destructor for writing, so the job is not destroyed while a tile is
// being fetched on a work-pool thread. A destructor that finds a fetch
// under way ends the connection first, so that it does not wait for a
// plug-in that does not answer.
//
// The send-back runs on a thread of its own while the calling thread
// (the GUI thread) goes on handling its events and shows the progress;
// the call returns once the image is sent or the send has failed, at the
// answer limit at the latest.
class KsPSFilterJob : public KsPhotoshopSession
{
public:
    explicit KsPSFilterJob(PhotoshopFilterServer* server);
    ~KsPSFilterJob() override;

    // The session, in the names of the filter run below.
    void send(KsStatus* status) override;
    QString imagePath() const override;
    bool hasImageInfo() const override;
    bool showGui() const override;
    bool isValid() const override;
    int imageWidth() const override;
    int imageHeight() const override;
    void cancelImage() override;
    bool readActionSettings() override;
    void setImage(KsImage* image) override;
    int peerPort() const override;
    void cancelAndClose(bool lower) override;
    void runCommand(const QStringList& strings) override;

    // The description, fetched with the profile at the first call; KsEx
    // when the server cannot give it.
    ksb::PsImageInfo imageInfo();
    QString imagePathname();
    unsigned width();
    unsigned height();
    bool inAction();
    bool hasImage();
    bool isConnected();
    // Marks the run ended and tells the plug-in CancelImage.
    void cancel();
    void fetchIccProfile();
    void setProfile(const KsColorProfileRef& profile);
    KsColorProfileRef profile();

    // Fills the destination with the block of the level; false when the
    // block could not be had (the destination is then black after a
    // failed request, mid grey once the plug-in is gone).
    bool fetchPixels(int level, const KsRect& rect, const KsRefPtr<KsChunkyData>& destination);
    KsColorTransform inputTransform8();
    KsColorTransform inputTransform16();
    KsColorTransform inputTransform32();

    bool loadActionParameters();
    void saveActionParameters();
    // Renders the image's layer and sends it back; KsEx when it cannot.
    void sendToPhotoshopFilter(KsStatus* status);

private:
    bool connectedLocked() const;
    ksb::PsImageInfo infoLocked();
    void fetchIccProfileLocked();
    bool fetchLocked(int level, const KsRect& rect, const KsRefPtr<KsChunkyData>& destination);
    bool fetchLevel(const ksb::PsImageInfo& info, int level, const KsRect& rect,
                    const KsRefPtr<KsChunkyData>& destination);
    KsColorTransform inputTransform(int index);
    void saveActionParametersLocked();
    void sendBlocks(const ksb::PsImageInfo& info, std::atomic<int>& progress);

    PhotoshopFilterServer* m_server;
    KsImage* m_image = nullptr;
    ksb::PsImageInfo m_info;
    std::atomic<bool> m_infoFetched{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_sending{false};
    // Fetches under way, and whether the destructor has begun: each sees
    // the other's mark before it goes on.
    std::atomic<int> m_fetching{0};
    std::atomic<bool> m_closing{false};
    KsColorProfileRef m_profile;
    KsColorTransform m_inputTransforms[3];
    KsCriticalSection m_transformLock;
    mutable std::shared_mutex m_lock;
    // One description fetch at a time.
    std::mutex m_infoMutex;
};
