#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class KsByteStream;
class KsMeta_dc;
class KsMeta_iptcCore;
class KsMeta_photoshop;
class KsMeta_xmp;

// What a legacy IPTC-IIM block fills in a metadata record: four of its
// schemas and its list of parsing problems. Built from the record itself
// (anything with members iptcCore, dc, photoshop, xmpBasic and errors) or
// from the parts.
struct KsIimTargets
{
    KsIimTargets(KsMeta_iptcCore& i, KsMeta_dc& d, KsMeta_photoshop& p, KsMeta_xmp& x, QStringList* e = nullptr)
        : iptcCore(i), dc(d), photoshop(p), xmpBasic(x), errors(e)
    {
    }
    template <typename Record>
    KsIimTargets(Record& r) // NOLINT: a record converts implicitly
        : iptcCore(r.iptcCore), dc(r.dc), photoshop(r.photoshop), xmpBasic(r.xmpBasic), errors(&r.errors)
    {
    }

    KsMeta_iptcCore& iptcCore;
    KsMeta_dc& dc;
    KsMeta_photoshop& photoshop;
    KsMeta_xmp& xmpBasic;
    QStringList* errors;
};

// Records the block's MD5 digest as the photoshop schema's actual IPTC
// digest, then pours the datasets of record 2 into the schemas at
// priority 1. Never throws: a damaged block keeps what was read before the
// damage, and bad lengths are noted in the record's error list.
void readIptcIim(const QByteArray& block, const KsIimTargets& record);
// Walks the datasets; may reverse the bytes of a word-swapped block in
// place. Throws KsEx on a damaged block.
void readIimDatasets(QByteArray& block, const KsIimTargets& record);
void applyIimDataset(int recordNumber, int dataset, const QString& text, const KsIimTargets& record);
QString readIimText(KsByteStream& stream, uint32_t count, bool latin1);

// The IPTC genre vocabulary: three-digit codes to genre names.
const QHash<QString, QString>& iptcGenreNames();
