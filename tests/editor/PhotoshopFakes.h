#pragma once

// A Photoshop session as the bridge would hand it to the editor, recording
// what it is asked, and a stand-in for the bridge's raster of the filter
// plug-in's pixels.

#include "core/KsEx.h"
#include "image/document/KsPhotoshopSession.h"
#include "raster/KsRasterFactory.h"
#include "raster/RasterTestStages.h"

#include <QStringList>

#include <memory>

// What a fake session saw, kept beyond its deletion.
struct SessionLog
{
    int sends = 0;
    int cancelAndCloses = 0;
    bool lowered = false;
    QList<QStringList> commands;
    bool deleted = false;
    KsImage* image = nullptr;
};

// A Photoshop session as the bridge would hand it over.
class FakeSession : public KsPhotoshopSession
{
public:
    explicit FakeSession(std::shared_ptr<SessionLog> log) : m_log(std::move(log)) {}
    ~FakeSession() override { m_log->deleted = true; }

    void send(KsStatus*) override
    {
        if (refuseSend)
            throw KsEx("Cannot save to Photoshop: refused");
        ++m_log->sends;
    }
    QString imagePath() const override { return path; }
    bool hasImageInfo() const override { return info; }
    bool showGui() const override { return gui; }
    bool isValid() const override { return valid; }
    int imageWidth() const override { return 32; }
    int imageHeight() const override { return 24; }
    void setImage(KsImage* image) override { m_log->image = image; }
    void cancelAndClose(bool lower) override
    {
        ++m_log->cancelAndCloses;
        m_log->lowered = lower;
    }
    void runCommand(const QStringList& strings) override
    {
        m_log->commands << strings;
        if (failCommand)
            throw KsEx("RunCommand: not connected");
    }

    QString path;
    bool info = true;
    bool gui = true;
    bool valid = true;
    bool refuseSend = false;
    bool failCommand = false;

private:
    std::shared_ptr<SessionLog> m_log;
};

// Stands in for the bridge's raster of the filter plug-in's pixels, under
// its class name, which the adjustment list knows.
class KsPSFilterRaster : public TestSource
{
    Q_OBJECT

public:
    KsPSFilterRaster(KsImageCore* image, KsReadLocker& lock) : TestSource(image, lock, 1, 1) {}
};

class FakeFilterRasterFactory : public KsRasterFactory
{
public:
    QString className() const override { return QStringLiteral("KsPSFilterRaster"); }
    KsRaster* create(KsImageCore* image, KsReadLocker& lock) const override { return new KsPSFilterRaster(image, lock); }
};

