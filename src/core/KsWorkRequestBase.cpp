#include "core/KsWorkRequestBase.h"

namespace {

// Registered before main so that queued signals can carry handles.
[[maybe_unused]] const int g_workRequestType = qRegisterMetaType<KsWorkRequestBase>("KsWorkRequestBase");

} // namespace
