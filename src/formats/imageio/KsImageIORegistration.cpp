/*
 * Hands the LibRaw decoder to the RAF parser's decode hook.
 */
#include "formats/imageio/KsImageIORegistration.h"

#include "formats/imageio/KsRafDecoder.h"
#include "formats/parsers/KsRafDecodeHook.h"

void ksRegisterImageIO()
{
    ksSetRafDecodeHook(ksLibRawRafDecodeHook());
}
