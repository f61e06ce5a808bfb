#pragma once

// Start-up and shut-down of the XMP toolkit (exempi) and the table of the
// namespaces that the program reads and writes. The schemas name a
// namespace by its prefix and take its URI from here.

extern const char* const kXmpNsXmp;
extern const char* const kXmpNsXmpRights;
extern const char* const kXmpNsXmpMM;
extern const char* const kXmpNsXmpBJ;
extern const char* const kXmpNsPdf;
extern const char* const kXmpNsPhotoshop;
extern const char* const kXmpNsAlbum;
extern const char* const kXmpNsExif;
extern const char* const kXmpNsAux;
extern const char* const kXmpNsTiff;
extern const char* const kXmpNsPng;
extern const char* const kXmpNsSwf;
extern const char* const kXmpNsJpeg;
extern const char* const kXmpNsJp2k;
extern const char* const kXmpNsCrs;
extern const char* const kXmpNsXmpDM;
extern const char* const kXmpNsXmpScript;
extern const char* const kXmpNsAsf;
extern const char* const kXmpNsWav;
extern const char* const kXmpNsBext;
extern const char* const kXmpNsXmpNote;
extern const char* const kXmpNsDc;
extern const char* const kXmpNsIptcCore;
extern const char* const kXmpNsDicom;
extern const char* const kXmpNsRdf;
extern const char* const kXmpNsXml;
// The program's own namespace (editor settings, preset bodies), its
// linked namespace (settings of rendered files) and Photo Mechanic's.
extern const char* const kXmpNsSv;
extern const char* const kXmpNsSvLink;
extern const char* const kXmpNsPhotoMechanic;

// The URI of a namespace prefix of the table; null for an unknown prefix.
const char* xmpNamespaceUri(const char* prefix);

// Initialises the toolkit (a failure is logged and start-up goes on) and
// registers the namespaces of the table; a refused registration throws
// KsEx. Safe to call more than once.
void initXmpToolkit();
void terminateXmpToolkit();

// A text for a toolkit error code (exempi reports codes, not messages).
const char* xmpErrorText(int code);
