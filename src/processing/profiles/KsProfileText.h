#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class KsByteStream;

// The text form in which an image's XMP settings keep its active sensor
// and light-source profiles: the record written without measurement data,
// compressed by qCompress at level 9, in Base64.

// Encodes what the writer puts into a stream.
QString ksRecordToText(const std::function<void(KsByteStream&)>& write);
// Decodes the text and hands the record's bytes to the reader. The
// declared inflated size is checked against the bytes and a limit before
// anything is inflated; bad text throws KsEx naming what was read. A
// maximum above 0 lowers the limit to what a record of the kind can be.
void ksRecordFromText(const QString& text, const QString& what, const std::function<void(KsByteStream&)>& read,
                      int64_t maxBytes = 0);

// The two for a profile with write(stream, withData) and read(stream,
// withData).
template <class Profile>
QString ksProfileToText(const Profile& profile)
{
    return ksRecordToText([&profile](KsByteStream& stream) { profile.write(stream, false); });
}

template <class Profile>
void ksProfileFromText(const QString& text, const QString& what, Profile& profile, int64_t maxBytes = 0)
{
    ksRecordFromText(
        text, what, [&profile](KsByteStream& stream) { profile.read(stream, false); }, maxBytes);
}
