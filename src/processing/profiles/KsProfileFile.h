#pragma once

#include <QString>

#include <functional>

class KsFileStream;

// Writes a profile file through a temporary file in the target's folder
// (big-endian, as every profile file is) and puts it in place with one
// rename; a failure removes the temporary and leaves the old file.
void ksSaveProfileFile(const QString& path, const QString& temporaryPrefix,
                       const std::function<void(KsFileStream&)>& write);
