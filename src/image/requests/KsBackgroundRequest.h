#pragma once

#include "core/KsRefPtr.h"
#include "image/requests/KsBackgroundRequestBody.h"

#include <QMetaType>

// The counted handle of a background request (metatype
// "KsBackgroundRequest"); two handles are the same request when they point
// to the same body.
using KsBackgroundRequest = KsRefPtr<KsBackgroundRequestBody>;

Q_DECLARE_METATYPE(KsBackgroundRequest)
