/*
 * Defines the request body's defaulted destructor out of line.
 */
#include "image/KsBackgroundThumbRequestBody.h"

KsBackgroundThumbRequestBody::~KsBackgroundThumbRequestBody() = default;
