#pragma once

#include "formats/imageio/KsFileReader.h"

#include <QStringList>

// The registry entry of one raw format: its name, dialog filter and
// extensions. Raw files are not read row by row; the raw open path decodes
// them into the raw planes instead, so the scanline slots refuse.
class KsRawReader : public KsFileReader
{
public:
    KsRawReader(const char* name, const char* filter, QStringList extensions);

    QString name() const override { return m_name; }
    QString filter() const override { return m_filter; }
    int extensionCount() const override { return m_extensions.size(); }
    QString extension(int i) const override;
    bool isRaw() const override { return true; }

    void open(const QString& path, KsScanlineFormat& format, KsStatus* status) override;
    void readScanline(void* buffer, int bytes) override;
    bool close(bool abandoned) override;

private:
    QString m_name;
    QString m_filter;
    QStringList m_extensions;
};
