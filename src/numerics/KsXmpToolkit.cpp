/*
 * Defines the namespace URIs, ties each to a prefix in one table, and wraps the start, stop and
 * error codes of exempi. The table serves two users: xmpNamespaceUri searches all of it by prefix,
 * while initXmpToolkit registers just its leading entries, so the order of those entries matters.
 * Registration needs a started toolkit and therefore follows xmp_init. A failed start is only
 * logged, whereas a refused registration throws with the text that xmpErrorText finds for the
 * code.
 */
#include "numerics/KsXmpToolkit.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"

#include <exempi/xmp.h>

#include <cstring>
#include <memory>

// A const object at namespace scope is private to its source file by default; the extern
// declarations in the included header are what make these constants visible to other files.
const char* const kXmpNsXmp = "http://ns.adobe.com/xap/1.0/";
// The URI above is the beginning of this one and of the next two, so namespaces have to be
// compared as whole strings, not by how they start. The same holds for exif and aux.
const char* const kXmpNsXmpRights = "http://ns.adobe.com/xap/1.0/rights/";
const char* const kXmpNsXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
const char* const kXmpNsXmpBJ = "http://ns.adobe.com/xap/1.0/bj/";
const char* const kXmpNsPdf = "http://ns.adobe.com/pdf/1.3/";
const char* const kXmpNsPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
const char* const kXmpNsAlbum = "http://ns.adobe.com/album/1.0/";
const char* const kXmpNsExif = "http://ns.adobe.com/exif/1.0/";
const char* const kXmpNsAux = "http://ns.adobe.com/exif/1.0/aux/";
const char* const kXmpNsTiff = "http://ns.adobe.com/tiff/1.0/";
const char* const kXmpNsPng = "http://ns.adobe.com/png/1.0/";
const char* const kXmpNsSwf = "http://ns.adobe.com/swf/1.0/";
const char* const kXmpNsJpeg = "http://ns.adobe.com/jpeg/1.0/";
const char* const kXmpNsJp2k = "http://ns.adobe.com/jp2k/1.0/";
const char* const kXmpNsCrs = "http://ns.adobe.com/camera-raw-settings/1.0/";
const char* const kXmpNsXmpDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
const char* const kXmpNsXmpScript = "http://ns.adobe.com/xmp/1.0/Script/";
const char* const kXmpNsAsf = "http://ns.adobe.com/asf/1.0/";
const char* const kXmpNsWav = "http://ns.adobe.com/xmp/wav/1.0/";
const char* const kXmpNsBext = "http://ns.adobe.com/bwf/bext/1.0/";
const char* const kXmpNsXmpNote = "http://ns.adobe.com/xmp/note/";
const char* const kXmpNsDc = "http://purl.org/dc/elements/1.1/";
const char* const kXmpNsIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
const char* const kXmpNsDicom = "http://ns.adobe.com/DICOM/";
const char* const kXmpNsRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const kXmpNsXml = "http://www.w3.org/XML/1998/namespace";
const char* const kXmpNsSv = "http://ns.ardenfield.com/sorvane/1.0/";
const char* const kXmpNsSvLink = "http://ns.ardenfield.com/sorvane-link/1.0/";
const char* const kXmpNsPhotoMechanic = "http://ns.camerabits.com/photomechanic/1.0/";

namespace {

struct NamespaceEntry
{
    // Written without the colon that follows it in a property path.
    const char* prefix;
    // Points at the constant above rather than at its text, so the table repeats no URI and
    // readers dereference once more.
    const char* const* uri;
};

// Photo Mechanic's comes first, then the program's own two: the order of
// registration at start-up.
const NamespaceEntry kNamespaces[] = {
    {"photomechanic", &kXmpNsPhotoMechanic}, {"sv", &kXmpNsSv}, {"svlnk", &kXmpNsSvLink},
    {"xmp", &kXmpNsXmp}, {"xmpRights", &kXmpNsXmpRights}, {"xmpMM", &kXmpNsXmpMM},
    {"xmpBJ", &kXmpNsXmpBJ}, {"pdf", &kXmpNsPdf}, {"photoshop", &kXmpNsPhotoshop},
    {"album", &kXmpNsAlbum}, {"exif", &kXmpNsExif}, {"aux", &kXmpNsAux}, {"tiff", &kXmpNsTiff},
    {"png", &kXmpNsPng}, {"swf", &kXmpNsSwf}, {"jpeg", &kXmpNsJpeg}, {"jp2k", &kXmpNsJp2k},
    {"crs", &kXmpNsCrs}, {"xmpDM", &kXmpNsXmpDM}, {"xmpScript", &kXmpNsXmpScript},
    {"asf", &kXmpNsAsf}, {"wav", &kXmpNsWav}, {"bext", &kXmpNsBext}, {"xmpNote", &kXmpNsXmpNote},
    {"dc", &kXmpNsDc}, {"Iptc4xmpCore", &kXmpNsIptcCore}, {"DICOM", &kXmpNsDicom},
    {"rdf", &kXmpNsRdf}, {"xml", &kXmpNsXml},
};

// The toolkit knows the standard namespaces itself; the program's own
// three are registered, the prefix actually assigned is not needed.
const int kOwnNamespaceCount = 3;

void registerNamespace(const char* uri, const char* prefix)
{
    // The smart pointer frees the toolkit's string on the throwing path as well.
    std::unique_ptr<_XmpString, decltype(&xmp_string_free)> assigned(xmp_string_new(), &xmp_string_free);
    if (!xmp_register_namespace(uri, prefix, assigned.get()))
        throw KsEx(QStringLiteral("Unable to register the XMP namespace %1: %2")
                       .arg(QLatin1String(uri), QLatin1String(xmpErrorText(xmp_get_error()))));
}

} // namespace

// Compares exactly, including case: "dc" finds its URI, "DC" gives null. The prefix itself must
// not be null, as strcmp reads it. The result is a string constant that the caller must not free.
const char* xmpNamespaceUri(const char* prefix)
{
    for (const NamespaceEntry& e : kNamespaces) {
        if (std::strcmp(e.prefix, prefix) == 0)
            return *e.uri;
    }
    return nullptr;
}

void initXmpToolkit()
{
    // exempi starts the core and the file handlers in one call.
    if (!xmp_init())
        KsMessageLog::error(QStringLiteral("Failed to initialize XMPCore library"));
    // Takes entries 0 to 2 of the table: photomechanic, sv and svlnk. An entry inserted ahead of
    // them would push svlnk out of the registered range unless kOwnNamespaceCount grows too.
    for (int i = 0; i < kOwnNamespaceCount; ++i)
        registerNamespace(*kNamespaces[i].uri, kNamespaces[i].prefix);
}

// Belongs after the last use of any packet or iterator, since it shuts the library down.
void terminateXmpToolkit()
{
    xmp_terminate();
}

const char* xmpErrorText(int code)
{
    // The codes of exempi are negative, hence the sign change: -203 becomes 203, "Invalid XMP".
    // Zero and positive codes end in the default text.
    switch (-code) {
    case 3: return "Bad object";
    case 4: return "Bad parameter";
    case 5: return "Bad value";
    case 9: return "Internal failure";
    case 13: return "Standard library exception";
    case 14: return "Unknown exception";
    case 15: return "Out of memory";
    case 101: return "Unregistered schema namespace URI";
    case 102: return "Bad XPath expression";
    case 103: return "Bad option flags";
    case 104: return "Bad array index";
    case 105: return "Bad iterator position";
    case 106: return "Bad parse";
    case 107: return "Bad serialization";
    case 201: return "XML parsing failure";
    case 202: return "Invalid RDF";
    case 203: return "Invalid XMP";
    case 204: return "Empty iterator";
    case 205: return "Bad Unicode";
    default: return "Unknown XMP toolkit error";
    }
}
