#pragma once

#include <QByteArray>

// The two resources that announce the format plug-in to the host, in the
// host's binary layouts with little-endian numbers and four-character
// codes stored byte-reversed, as the host's resource tools write them on
// its desktop platform: the property list (kind, version, priority,
// modes, channel limits, format flags, entry point, name, file types and
// the scripting terminology's reference) and the terminology itself (the
// suite, its class and the two properties, one of which is the key under
// which a recorded action keeps the main program's settings).
QByteArray ksbFormatPropertyList();
QByteArray ksbFormatTerminology();

// The id that both resources carry.
constexpr int ksbFormatResourceId = 16000;
