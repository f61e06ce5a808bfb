#pragma once

#include "formats/metadata/KsOutputChoices.h"

#include <QCoreApplication>
#include <QString>

class KsXMP;

// Which file an image came from and how it is to be rendered and saved.
// A plain value: copies are full copies, sharing the colour profile by
// reference count. The render part is kept in a rendered file's XMP (the
// caller names the namespace) so the output remembers how it was made.
// It lives with the metadata record, which carries one, and is used by
// the readers and writers above it. The render dialog's choices are its
// base, so that they are handed on as one value (setChoices).
class KsOutputSettings : public KsOutputChoices
{
    Q_DECLARE_TR_FUNCTIONS(KsOutputSettings)

public:
    KsOutputSettings();

    void assign(const KsOutputSettings& other) { *this = other; }
    const KsOutputChoices& choices() const { return *this; }
    void setChoices(const KsOutputChoices& choices) { static_cast<KsOutputChoices&>(*this) = choices; }

    // The 16 properties "outputFormat" to "outputInheritMakernote".
    void writeToXmp(const char* ns, KsXMP& xmp) const;
    // Each field only when its property is present and readable.
    void readFromXmp(const char* ns, const KsXMP& xmp);

    // The image's label in the editor: "name (copy + 1)" for later copies,
    // "[PS]" in front for an image from Photoshop.
    QString formatLabel() const;
    // File heading and the name, folder, format and (when set) variant rows.
    QString reportRows() const;

    // The image file.
    QString formatKey;
    QString variant;
    QString fileName;
    QString path;
    int copyNumber = 0;
    int width = 0;
    int height = 0;
    bool hasMakernote = false;

    // The file rendered to and the size it was rendered at.
    QString outputName;
    QString outputPath;
    int outputWidth = 0;
    int outputHeight = 0;
    int outputLevel = 0;
};
