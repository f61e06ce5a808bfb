/*
 * Writes either of two recognisable versions through a chosen writer, and tells from what is read
 * back which version it is. fill and blobPayload build the contents, writeVersion hands them to
 * the writer, and the generationOf overloads undo them, giving -1 for a mixture. Builders and
 * checkers share letter and the same layout, so they must change together.
 */
#pragma once

// The writers that the kill and full-disk tests drive, and the two kinds
// of version they write: "Generation" 0 or 1 with a body of that many
// letters 'a' or 'b', whose length is stored beside it. Shared by the
// tests and their rewriting helper.

#include "formats/metadata/KsXmpFiles.h"
#include "io/KsBlobManager.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "params/KsPresetDatabase.h"

#include <QByteArray>
#include <QString>

namespace rewrite {

// A new value needs a case in writerName, targetName and writeVersion, and a place in the list
// that the helper's main searches.
enum class Writer { Sidecar, Preset, Blob, Embedded };

inline const char* writerName(Writer writer)
{
    switch (writer) {
    case Writer::Sidecar: return "sidecar";
    case Writer::Preset: return "preset";
    case Writer::Blob: return "blob";
    case Writer::Embedded: return "embedded";
    }
    return "";
}

// The blob case of writeVersion does not use this name but passes its parts, Canon_EOS and
// smart_ca, to the manager; keep the two in step.
inline QString targetName(Writer writer)
{
    switch (writer) {
    case Writer::Sidecar: return QStringLiteral("IMG_0001.xmp");
    case Writer::Preset: return QStringLiteral("Kill.") + ksRawPresetKind.extension();
    case Writer::Blob: return QStringLiteral("Canon_EOS.smart_ca");
    case Writer::Embedded: return QStringLiteral("IMG_0001.jpg");
    }
    return QString();
}

inline QChar letter(int generation)
{
    return QLatin1Char(generation ? 'b' : 'a');
}

inline void fill(KsXMP& xmp, int generation, int length)
{
    xmp.setInt(kXmpNsSv, "Generation", generation);
    xmp.setInt(kXmpNsSv, "Length", length);
    xmp.setString(kXmpNsSv, "Body", QString(length, letter(generation)));
}

// The generation of a whole version, else -1.
inline int generationOf(const KsXMP& xmp)
{
    int generation = -1;
    int length = -1;
    QString body;
    // Generations other than 0 and 1 must be refused here, because letter turns every nonzero
    // number into 'b'.
    if (!xmp.getInt(kXmpNsSv, "Generation", generation) || !xmp.getInt(kXmpNsSv, "Length", length)
        || !xmp.getString(kXmpNsSv, "Body", body) || (generation != 0 && generation != 1))
        return -1;
    // Both size and letter count must match: with Length 200, a body of 199 'b' and one 'a' gives
    // -1, and so does one of 199 'b'.
    return body.size() == length && body.count(letter(generation)) == length ? generation : -1;
}

// Four bytes holding the generation, then the letters: length 200 makes 204 bytes.
inline QByteArray blobPayload(int generation, int length)
{
    return QByteArray(4, char(generation)) + QByteArray(length, char(letter(generation).unicode()));
}

inline int generationOf(const QByteArray& payload)
{
    // The size is tested first because at(0) needs a byte to read.
    if (payload.size() < 4 || (payload.at(0) != 0 && payload.at(0) != 1))
        return -1;
    const int generation = payload.at(0);
    const QByteArray body = payload.mid(4);
    // The four head bytes must agree, so 1 1 0 0 gives -1. No length is stored here, so only the
    // head and the letters are judged.
    return payload.left(4) == QByteArray(4, char(generation)) && body.count(char(letter(generation).unicode())) == body.size()
               ? generation
               : -1;
}

inline void writeVersion(Writer writer, const QString& folder, int generation, int length)
{
    const QString target = folder + QLatin1Char('/') + targetName(writer);
    switch (writer) {
    case Writer::Sidecar: {
        KsXMP xmp;
        fill(xmp, generation, length);
        xmp.writeFile(target, true);
        break;
    }
    case Writer::Preset: {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(QStringLiteral("Kill"));
        fill(preset->xmp(), generation, length);
        KsPresetDatabase::writePresetFile(*preset, target);
        break;
    }
    case Writer::Blob:
        KsBlobManager(folder, QStringLiteral("smart_ca"))
            .write(QStringLiteral("Canon_EOS"), QStringLiteral("Canon : EOS"), blobPayload(generation, length));
        break;
    case Writer::Embedded: {
        KsXMP xmp;
        fill(xmp, generation, length);
        saveXmpToFile(xmp, target, true);
        break;
    }
    }
}

} // namespace rewrite
