/*
 * Packs a profile record into text and back by way of a memory stream, so the caller's writer and
 * reader deal with plain record bytes only. Decoding goes through Base64, a check of the declared
 * size, inflation and a check of the real size before the reader sees anything.
 */
#include "processing/profiles/KsProfileText.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("KsProfileText", text);
}

[[noreturn]] void fail(const QString& what, const QString& reason)
{
    throw KsEx(tr("Cannot read %1 from the image settings: %2").arg(what, reason));
}

// qCompress puts the inflated size in front, big-endian. A zlib stream
// cannot inflate to more than about 1032 times its own length, so a
// larger claim is a lie; the tagged reader's item limit bounds the rest.
void checkDeclaredSize(const QByteArray& packed, const QString& what, int64_t maxBytes)
{
    // Four bytes hold the size prefix; both this function and the caller index them.
    if (packed.size() < 4)
        fail(what, tr("the data are too short"));
    const auto* p = reinterpret_cast<const uint8_t*>(packed.constData());
    // Held in 64 bits, so a prefix with its top bit set stays a large positive number and fails
    // the limit.
    const int64_t declared = (int64_t(p[0]) << 24) | (int64_t(p[1]) << 16) | (int64_t(p[2]) << 8) | int64_t(p[3]);
    const int64_t itemLimit = KsTaggedReader::kMaxItemBytes;
    // A caller's maximum can lower the item limit but not raise it.
    const int64_t limit = maxBytes > 0 ? std::min(maxBytes, itemLimit) : itemLimit;
    // For 1000 packed bytes at most 1033024 may be declared.
    if (declared > limit || declared > 1032 * int64_t(packed.size()) + 1024)
        fail(what, tr("the declared size is too large"));
}

} // namespace

QString ksRecordToText(const std::function<void(KsByteStream&)>& write)
{
    KsMemoryStream stream;
    write(stream);
    const int64_t size = stream.size();
    const QByteArray bytes(reinterpret_cast<const char*>(stream.data()), int(size));
    return QString::fromLatin1(qCompress(bytes, 9).toBase64());
}

void ksRecordFromText(const QString& text, const QString& what, const std::function<void(KsByteStream&)>& read,
                      int64_t maxBytes)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail(what, tr("the text is not Base64"));
    checkDeclaredSize(decoded.decoded, what, maxBytes);
    QByteArray bytes = qUncompress(decoded.decoded);
    const auto* p = reinterpret_cast<const uint8_t*>(decoded.decoded.constData());
    // qUncompress returns an empty array on failure, so the result is compared with the prefix; a
    // record that is truly empty is refused as well.
    const int declared = int((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
    if (bytes.size() != declared || bytes.isEmpty())
        fail(what, tr("the compressed data are damaged"));
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    read(stream);
}
