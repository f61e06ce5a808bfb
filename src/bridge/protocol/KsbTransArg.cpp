#include "bridge/protocol/KsbTransArg.h"

ksb::TransArg::~TransArg() = default;
