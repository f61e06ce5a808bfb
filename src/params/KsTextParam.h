#pragma once

#include "params/KsParamSpec.h"

// A text value, edited in a line edit or, with two or more lines, a text
// edit.
class KsTextParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsTextParam();

    QString text() const { return m_text; }
    // Signalled when the text changes.
    void setText(const QString& text, void* caller);
    int lineCount() const { return m_lineCount; }
    void setLineCount(int lines) { m_lineCount = lines < 1 ? 1 : lines; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    void writeXmp(KsXMP& xmp, const char* ns) const override;
    void readXmp(const KsXMP& xmp, const char* ns, void* caller) override;

private:
    QString m_text;
    int m_lineCount = 1;
    bool m_readOnly = false;
};
