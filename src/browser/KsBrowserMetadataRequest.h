#pragma once

// Reads a file's complete metadata record in the background and hands it
// over through the queue's metadataReady.

#include "browser/KsBrowserRequest.h"

#include <QString>

class KsBrowserMetadataRequest : public KsBrowserRequest
{
public:
    explicit KsBrowserMetadataRequest(const QString& imagePath);
    QString imagePath() const { return m_imagePath; }
    void execute() override;

private:
    QString m_imagePath;
};
