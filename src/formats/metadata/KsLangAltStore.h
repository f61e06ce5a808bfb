#pragma once

#include "formats/metadata/KsItem.h"
#include "io/KsLangAlt.h"

// A language alternative read from XMP, at priority 1: it adds its
// translations to a value of the same default text held at priority 1 or
// less, and never replaces a value with another default text.
void ksStoreXmpLangAlt(KsItem<KsLangAlt>& item, const KsLangAlt& value);
// A plain text from a file's directories, at priority 1: it keeps the
// other languages of a value with that default text, and replaces one
// with another default text held at priority 1 or less.
void ksStoreLangAltText(KsItem<KsLangAlt>& item, const QString& text);
