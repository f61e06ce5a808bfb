/*
 * Answers one question per call with a short-lived KsLibRawDecoder that identifies the caller's
 * stream, so nothing is kept between calls. The built-in matrix lookup needs no stream. Output
 * arguments are written only on success.
 */
#include "formats/parsers/KsLibRawInfo.h"

#include "formats/parsers/KsLibRawDecoder.h"
#include "io/KsByteStream.h"

bool ksLibRawSonyWhiteLevel(KsByteStream& stream, int& level)
{
    KsLibRawDecoder decoder;
    if (!decoder.identify(stream))
        return false;
    const long value = decoder.linearMaximum();
    // The range check makes the narrowing to int lossless and also rejects 0, the decoder's sign
    // for "none found".
    if (value <= 0 || value > 65535)
        return false;
    level = int(value);
    return true;
}

bool ksLibRawNikonLens(KsByteStream& stream, KsNikonLensInfo& lens)
{
    if (stream.size() <= 0)
        return false;
    KsLibRawDecoder decoder;
    decoder.identify(stream);
    const unsigned long long key = decoder.nikonLensKey();
    if (key == ~0ull)
        return false;
    lens.lensData.clear();
    // Shift 56 yields the key's first byte and shift 8 its seventh; the lowest byte, the lens
    // type, is left out.
    for (int shift = 56; shift >= 8; shift -= 8)
        lens.lensData.append(char((key >> shift) & 0xff));
    return true;
}

bool ksLibRawIdentify(KsByteStream& stream, KsLibRawIdentity& identity)
{
    KsLibRawDecoder decoder;
    if (!decoder.identify(stream))
        return false;
    identity.make = decoder.make();
    identity.model = decoder.model();
    identity.width = decoder.rawWidth();
    identity.height = decoder.rawHeight();
    return true;
}

bool ksLibRawCameraMatrix(KsByteStream& stream, float matrix[9])
{
    KsLibRawDecoder decoder;
    return decoder.identify(stream) && decoder.cameraMatrix(matrix);
}

bool ksLibRawBuiltinMatrix(const QString& maker, const QString& model, float matrix[9])
{
    KsLibRawDecoder decoder;
    return decoder.builtinMatrix(maker, model, matrix);
}
