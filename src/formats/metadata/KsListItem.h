#pragma once

#include "formats/metadata/KsItem.h"

#include <QList>

// A list-valued property. It copies to and from KsItem<QList<T>>.
template <typename T>
class KsListItem : public KsItem<QList<T>>
{
};
