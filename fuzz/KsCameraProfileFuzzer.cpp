// Fuzz entry for camera-profile files a user receives: every input must
// either read or throw KsEx. The first byte chooses what the rest is: the
// whole profile record, or the body of a nested sensor (tables, noise
// profile) or light-source record that the fuzzer would otherwise seldom
// get past the compression of; the second byte gives the read mode.
#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "processing/profiles/KsCameraProfile.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > std::numeric_limits<uint32_t>::max() / 2)
        return 0;
    const int kind = data[0] % 3;
    const int mode = data[1] % 3;
    const uint8_t* body = data + 2;
    const uint32_t length = static_cast<uint32_t>(size - 2);
    KsMemoryStream record(length + 64);
    record.setByteOrder(1);
    if (kind == 0) {
        record.write(body, length);
    } else {
        KsTaggedWriter writer(record, 10011, 1);
        KsMemoryStream nested(length + 16);
        nested.write(body, length);
        writer.putObject(kind == 1 ? 103 : 104, nested, true);
    }
    KsMemoryStream in(record.data(), record.size());
    in.setByteOrder(1);
    KsCameraProfile profile;
    try {
        profile.read(in, mode);
    } catch (const KsEx&) {
        return 0;
    }
    KsMemoryStream out;
    profile.write(out, false);
    return 0;
}
