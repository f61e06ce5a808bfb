#include "formats/imageio/KsRawReader_CRW.h"

KsRawReader_CRW::KsRawReader_CRW() : KsRawReader("KSRaw CRW reader", "Canon CRW (*.crw)", {QStringLiteral("crw")}) {}

KsFileReaderRef KsRawReader_CRW::clone() const { return KsFileReaderRef(new KsRawReader_CRW); }

// The thumbnail beside the file: the path up to its first '.', then ".thm".
QString KsRawReader_CRW::companionFile(const QString& path) const
{
    const int dot = path.indexOf(QLatin1Char('.'));
    return (dot < 0 ? path : path.left(dot)) + QStringLiteral(".thm");
}
