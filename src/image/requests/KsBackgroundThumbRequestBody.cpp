/*
 * Defines the thumbnail request's destructor out of line, in one translation unit.
 */
#include "image/requests/KsBackgroundThumbRequestBody.h"

KsBackgroundThumbRequestBody::~KsBackgroundThumbRequestBody() = default;
