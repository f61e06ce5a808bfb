#pragma once

#include <QString>

// Symbolic links as they are written, without resolving them.

// The link's own target text (relative links stay relative); empty when
// the path is not a link.
QString ksOsReadLink(const QString& path);
// Creates a link at path holding the target text; true on success.
bool ksOsMakeLink(const QString& target, const QString& path);
