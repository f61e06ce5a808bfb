#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"
#include "io/KsLangAlt.h"

#include <QCoreApplication>

// The XMP rights namespace: the rights-managed mark, owners, usage terms,
// the web statement of rights and the certificate.
class KsMeta_xmpRights : public KsMetaBase
{
    Q_DECLARE_TR_FUNCTIONS(KsMeta_xmpRights)

public:
    KsMeta_xmpRights();
    ~KsMeta_xmpRights() override;

    void readXmp(const KsXMP& xmp, int iptcMatches = 0) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    KsItem<QString> Certificate;
    KsItem<bool> Marked;
    KsListItem<QString> Owner;
    KsItem<KsLangAlt> UsageTerms;
    KsItem<QString> WebStatement;
};
