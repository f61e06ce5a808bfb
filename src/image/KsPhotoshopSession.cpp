/*
 * Defines the virtual destructor, through which deleting a session reaches the implementing class.
 */
#include "image/KsPhotoshopSession.h"

KsPhotoshopSession::~KsPhotoshopSession() = default;
