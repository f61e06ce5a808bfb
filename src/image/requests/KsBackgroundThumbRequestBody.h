#pragma once

#include "image/requests/KsBackgroundRequestBody.h"

#include <QByteArray>

// A background thumbnail request; its result bytes start empty.
class KsBackgroundThumbRequestBody : public KsBackgroundRequestBody
{
public:
    explicit KsBackgroundThumbRequestBody(const KsImageProxy& proxy) : KsBackgroundRequestBody(proxy) {}
    ~KsBackgroundThumbRequestBody() override;

    QByteArray data;
};
