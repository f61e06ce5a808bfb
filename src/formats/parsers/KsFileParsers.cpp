/*
 * Pairs a name for each container format with a factory lambda and hands the pairs to the
 * registry. No parser is built here; a factory makes a new one whenever it is called.
 */
#include "formats/parsers/KsFileParsers.h"

#include "formats/metadata/KsFileParser.h"
#include "formats/parsers/KsCrwParser.h"
#include "formats/parsers/KsJpegParser.h"
#include "formats/parsers/KsMrwParser.h"
#include "formats/parsers/KsRafParser.h"
#include "formats/parsers/KsTiffParser.h"
#include "formats/parsers/KsUnpackedParser.h"

void ksRegisterFileParsers()
{
    // The order of these calls decides the detection order.
    ksRegisterFileParser(QStringLiteral("TIFF"), [] { return new KsTiffParser; });
    ksRegisterFileParser(QStringLiteral("JPEG"), [] { return new KsJpegParser; });
    ksRegisterFileParser(QStringLiteral("CRW"), [] { return new KsCrwParser; });
    ksRegisterFileParser(QStringLiteral("RAF"), [] { return new KsRafParser; });
    ksRegisterFileParser(QStringLiteral("MRW"), [] { return new KsMrwParser; });
    ksRegisterFileParser(QStringLiteral("Unpacked"), [] { return new KsUnpackedParser; });
}
