/*
 * Routes libjpeg's error callbacks to a KsJpegErrorManager, which install stores in client_data so
 * that the callbacks can find it. A fatal error leaves its text in the manager before the jump,
 * and failure builds the exception from it afterwards.
 */
#include "formats/imageio/KsJpegErrorManager.h"

#include "core/KsMessageLog.h"

#include <QCoreApplication>

#include <jerror.h>

namespace {

KsJpegErrorManager& managerOf(j_common_ptr cinfo) { return *static_cast<KsJpegErrorManager*>(cinfo->client_data); }

void jpegErrorExit(j_common_ptr cinfo)
{
    KsJpegErrorManager& manager = managerOf(cinfo);
    (*cinfo->err->format_message)(cinfo, manager.message);
    longjmp(manager.jump, 1);
}

void jpegOutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    try {
        KsMessageLog::warning(QStringLiteral("JPEG file '%1': %2").arg(managerOf(cinfo).path, QString::fromLatin1(text)));
    } catch (...) {
        // A log that fails loses the warning; nothing may leave into C.
    }
}

void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegErrorExit(cinfo);
    // Negative levels are warnings: the first is logged, later ones are only counted, and trace
    // messages are dropped.
    if (level < 0 && cinfo->err->num_warnings++ == 0)
        (*cinfo->err->output_message)(cinfo);
}

} // namespace

void KsJpegErrorManager::install(j_common_ptr cinfo, const QString& filePath)
{
    path = filePath;
    message[0] = '\0';
    // Fills pub with the library's defaults, format_message among them, so the replacements below
    // must come after it.
    cinfo->err = jpeg_std_error(&pub);
    cinfo->client_data = this;
    pub.error_exit = jpegErrorExit;
    pub.emit_message = jpegEmitMessage;
    pub.output_message = jpegOutputMessage;
}

KsEx KsJpegErrorManager::failure() const
{
    return KsEx(QCoreApplication::translate("KsJpegErrorManager", "Error in JPEG file '%1': %2")
                    .arg(path, QString::fromLatin1(message)));
}
