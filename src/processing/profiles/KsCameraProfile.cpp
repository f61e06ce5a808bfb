#include "processing/profiles/KsCameraProfile.h"
