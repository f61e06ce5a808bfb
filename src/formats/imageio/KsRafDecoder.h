#pragma once

#include "formats/parsers/KsRafDecodeHook.h"

// LibRaw, through this library's decode layer, as the decoder of RAF raw
// data that the RAF parser has checked; ksRegisterImageIO installs it.
KsRafDecodeHook ksLibRawRafDecodeHook();
