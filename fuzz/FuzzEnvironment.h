#pragma once

// What every fuzz entry that loads image metadata sets up once: the XMP
// toolkit, an application object (for Qt's text codecs and the rasters'
// deferred releases) and the container parsers that metadata loading
// tries.
#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"

#include <QCoreApplication>

inline void ksFuzzSetUpParsers()
{
    static const bool done = [] {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        initXmpToolkit();
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        ksRegisterFileParsers();
        return true;
    }();
    (void)done;
}

// The record of the file, as the program loads it before it opens one;
// false when the load throws.
inline bool ksFuzzLoadRecord(const QString& path, KsMetadata& record)
{
    try {
        record.load(path, 0);
    } catch (const KsEx&) {
        return false;
    }
    return true;
}
