/*
 * Blocks the calling thread until the transfer ends or throws.
 */
#include "core/KsDownload.h"

#include "core/KsCurl.h"

QString ksDownload(const QString& url, KsStatus* status)
{
    KsCurl curl;
    curl.init();
    return curl.download(url, status);
}
