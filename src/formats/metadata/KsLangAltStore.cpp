/*
 * Decides which language alternative an item keeps by comparing default texts, since a plain text
 * replacing an equal one would drop its translations.
 */
#include "formats/metadata/KsLangAltStore.h"

void ksStoreXmpLangAlt(KsItem<KsLangAlt>& item, const KsLangAlt& value)
{
    if (!item.isSet() || (value.defaultText() == item.value.defaultText() && item.priority() <= 1))
        item.set(value, 1);
}

void ksStoreLangAltText(KsItem<KsLangAlt>& item, const QString& text)
{
    if (item.isSet() && (item.value.defaultText() == text || item.priority() > 1))
        return;
    KsLangAlt single;
    single.append(KsLangAlt::defaultLanguage(), text);
    item.set(single, 1);
}
