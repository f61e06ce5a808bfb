#pragma once

#include <QString>

// The text of the exception being handled, for a log line: a KsEx's
// message, a standard exception's what(), or a note that the exception
// carries no text. Call it inside a catch block only.
QString ksCurrentErrorText();
