/*
 * Empty defaults let an owner override only the direction it needs.
 */
#include "params/KsPresetSerializer.h"

KsPresetSerializer::~KsPresetSerializer() = default;

void KsPresetSerializer::serialize(KsXMP&, uint32_t) {}

void KsPresetSerializer::apply(const KsXMP&, uint32_t) {}
