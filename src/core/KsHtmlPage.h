#pragma once

#include <QString>

// Wraps a body into a page with a stylesheet link (none when the
// stylesheet is empty). There is no html element and no document type.
QString ksHtmlPage(const QString& body, const QString& stylesheet);

// Outside text (file names, metadata, messages) made safe to insert into
// a page: the markup characters become entities.
QString ksHtmlEscape(const QString& text);
