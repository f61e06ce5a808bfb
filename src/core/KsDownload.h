#pragma once

#include <QString>

class KsStatus;

// Downloads one URL into memory with a fresh KsCurl: init, download,
// clean-up. status may be null. Throws KsEx on failure or cancellation.
QString ksDownload(const QString& url, KsStatus* status);
