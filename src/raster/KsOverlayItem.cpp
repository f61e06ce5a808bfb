#include "raster/KsOverlayItem.h"

KsOverlayItem::~KsOverlayItem() = default;
