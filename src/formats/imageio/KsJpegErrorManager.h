#pragma once

#include "core/KsEx.h"

#include <QString>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// The error manager of one libjpeg decompressor or compressor. The
// library's frames are C, so no C++ exception may pass through them: a
// fatal error (jpegErrorExit) formats the library's message and jumps back
// to ksJpegCall, which throws the KsEx there, in C++ code. Warnings go to
// the message log, except a premature end of the data, which is fatal: a
// truncated file must not be read as an image padded with grey.
struct KsJpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Named in every message; the file being read or written.
    QString path;

    // Installs the manager on the object before it is created.
    void install(j_common_ptr cinfo, const QString& filePath);
    // "Error in JPEG file '%1': %2" with the library's message.
    KsEx failure() const;
};

// Runs one library call; a fatal error inside it comes back here as a jump
// and leaves as a KsEx. The call must hold no object with a destructor:
// the jump skips its frames.
template <typename Call>
void ksJpegCall(KsJpegErrorManager& manager, Call&& call)
{
    if (setjmp(manager.jump) == 0) {
        call();
        return;
    }
    throw manager.failure();
}
