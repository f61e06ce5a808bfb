/*
 * Saves and restores a KsGUID as one tagged object. Both operators rely on the same type id, tag
 * and word order, so a change to one side must be made on the other or stored GUIDs no longer read
 * back.
 */
#include "io/KsGUIDTagged.h"

#include "io/KsByteStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"

namespace {

constexpr uint32_t kGuidTypeId = 10022;
constexpr int kWordsTag = 1;

} // namespace

KsByteStream& operator<<(KsByteStream& stream, const KsGUID& guid)
{
    KsTaggedWriter writer(stream, kGuidTypeId, 1);
    const uint32_t words[KsGUID::kWordCount] = {guid.word(0), guid.word(1), guid.word(2), guid.word(3)};
    writer.putUInt32Array(kWordsTag, words, KsGUID::kWordCount);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsGUID& guid)
{
    KsTaggedReader reader(stream, kGuidTypeId, QStringLiteral("KsGUID"));
    while (reader.next()) {
        // Skipped before its value is fetched, so an item with another tag never reaches the GUID.
        if (reader.tag() != kWordsTag)
            continue;
        for (int i = 0; i < KsGUID::kWordCount; ++i)
            guid.setWord(i, reader.getUInt32ArrayVal(i));
    }
    return stream;
}
