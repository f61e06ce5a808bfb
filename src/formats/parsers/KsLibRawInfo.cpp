#include "formats/parsers/KsLibRawInfo.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"

#include <QByteArray>

#include <libraw/libraw.h>

#include <memory>

namespace {

const int64_t kMaxCopy = int64_t(512) << 20;

} // namespace

bool ksLibRawNikonLens(KsByteStream& stream, KsNikonLensInfo& lens)
{
    const int64_t size = stream.size();
    if (size <= 0 || size > kMaxCopy)
        return false;
    QByteArray copy;
    const void* bytes = nullptr;
    auto* mapped = dynamic_cast<KsMemoryMappedStream*>(&stream);
    if (mapped && mapped->data()) {
        bytes = mapped->data();
    } else {
        copy.resize(int(size));
        stream.seek(0);
        stream.read(copy.data(), uint32_t(size));
        bytes = copy.constData();
    }
    auto raw = std::make_unique<LibRaw>(0);
    if (raw->open_buffer(const_cast<void*>(bytes), size_t(size)) != LIBRAW_SUCCESS)
        return false;
    const libraw_lensinfo_t& info = raw->imgdata.lens;
    lens.idNumber = info.nikon.LensIDNumber;
    lens.fStops = info.nikon.LensFStops;
    lens.mcuVersion = info.nikon.MCUVersion;
    lens.minFocal = info.MinFocal;
    lens.maxFocal = info.MaxFocal;
    lens.minFocalAperture = info.MaxAp4MinFocal;
    lens.maxFocalAperture = info.MaxAp4MaxFocal;
    return true;
}
