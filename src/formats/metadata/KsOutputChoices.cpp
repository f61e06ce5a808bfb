/*
 * Starts the choices with KsColorProfile's null profile as their colour profile.
 */
#include "formats/metadata/KsOutputChoices.h"

KsOutputChoices::KsOutputChoices() : profile(KsColorProfile::nullProfile()) {}
