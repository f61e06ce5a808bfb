#pragma once

// Shared pieces of the work pool and request tests: a request that runs a
// function, a bounded wait, a browser cache instance on a temporary
// folder, and a recorder of the queue's previewReady signals.

#include "browser/KsBrowserRequest.h"
#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsCachedProperties.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <mutex>

class FunctionRequest : public KsBrowserRequest
{
public:
    using Function = std::function<void(FunctionRequest&)>;
    explicit FunctionRequest(Function function, std::function<void()> destroyed = {})
        : m_function(std::move(function)), m_destroyed(std::move(destroyed))
    {
    }
    ~FunctionRequest() override
    {
        if (m_destroyed)
            m_destroyed();
    }
    void execute() override { m_function(*this); }

private:
    Function m_function;
    std::function<void()> m_destroyed;
};

// Polls the condition every few milliseconds for up to the time given.
bool waitUntil(const std::function<bool()>& condition, int ms = 10000);

struct PreviewResult
{
    QString path;
    int id = 0;
    QImage image;
    bool isValid = false;
    bool isProxy = false;
    KsCachedProperties properties;
};

class PreviewRecorder
{
public:
    explicit PreviewRecorder(KsBrowserWorkQueue& queue);
    QList<PreviewResult> results() const;
    int count() const;

private:
    mutable std::mutex m_mutex;
    QList<PreviewResult> m_results;
};

// The process-wide browser cache opened on a temporary application data
// folder, with an image folder and the settings in the same place.
class BrowserWorkFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString imagePath(const QString& name) const { return m_images + "/" + name; }
    QString makeFile(const QString& name, const QByteArray& bytes = QByteArray()) const;
    // A real JPEG; with settings it carries the program's own settings.
    QString makeJpeg(const QString& name, int width, int height, bool settings = false) const;
    // An XMP sidecar with the program's settings.
    void writeSettingsSidecar(const QString& path) const;
    static QString log();

    QTemporaryDir m_temp;
    QString m_appData;
    QString m_images;
};
