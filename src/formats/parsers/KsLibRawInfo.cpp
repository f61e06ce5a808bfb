#include "formats/parsers/KsLibRawInfo.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"

#include <QByteArray>

#include <libraw/libraw.h>

#include <memory>

namespace {

const int64_t kMaxCopy = int64_t(512) << 20;

// LibRaw's identification over the stream's bytes; null when it cannot
// look at them. ok tells whether it recognised them as a file it decodes;
// what its maker-note parsing found stays readable either way. copy keeps
// the bytes alive while the result is used.
std::unique_ptr<LibRaw> openParsed(KsByteStream& stream, QByteArray& copy, bool& ok)
{
    ok = false;
    const int64_t size = stream.size();
    if (size <= 0 || size > kMaxCopy)
        return nullptr;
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
    ok = raw->open_buffer(const_cast<void*>(bytes), size_t(size)) == LIBRAW_SUCCESS;
    return raw;
}

std::unique_ptr<LibRaw> openIdentified(KsByteStream& stream, QByteArray& copy)
{
    bool ok = false;
    std::unique_ptr<LibRaw> raw = openParsed(stream, copy, ok);
    return ok ? std::move(raw) : nullptr;
}

} // namespace

bool ksLibRawSonyWhiteLevel(KsByteStream& stream, int& level)
{
    QByteArray copy;
    const std::unique_ptr<LibRaw> raw = openIdentified(stream, copy);
    if (!raw)
        return false;
    const long value = raw->imgdata.color.linear_max[0];
    if (value <= 0 || value > 65535)
        return false;
    level = int(value);
    return true;
}

bool ksLibRawNikonLens(KsByteStream& stream, KsNikonLensInfo& lens)
{
    QByteArray copy;
    bool ok = false;
    const std::unique_ptr<LibRaw> raw = openParsed(stream, copy, ok);
    if (!raw)
        return false;
    // LibRaw keeps the eight bytes of the Nikon lens key (the seven of the
    // lens data and the lens type) in one number, first byte highest; all
    // ones while it found no lens data.
    const unsigned long long key = raw->imgdata.lens.makernotes.LensID;
    if (key == ~0ull)
        return false;
    lens.lensData.clear();
    for (int shift = 56; shift >= 8; shift -= 8)
        lens.lensData.append(char((key >> shift) & 0xff));
    return true;
}

bool ksLibRawIdentify(KsByteStream& stream, KsLibRawIdentity& identity)
{
    QByteArray copy;
    const std::unique_ptr<LibRaw> raw = openIdentified(stream, copy);
    if (!raw)
        return false;
    identity.make = QString::fromLatin1(raw->imgdata.idata.make);
    identity.model = QString::fromLatin1(raw->imgdata.idata.model);
    identity.width = raw->imgdata.sizes.raw_width;
    identity.height = raw->imgdata.sizes.raw_height;
    return true;
}
