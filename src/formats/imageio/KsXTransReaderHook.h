#pragma once

#include "formats/imageio/KsFileReader.h"

// The X-Trans reader develops its files with the raw engines and the noise
// profile, which live above this library. The pipeline stages install its
// prototype here at start-up (ksRegisterStageRasters); readerForFile gives
// the X-Trans RAF models a clone of it, and nothing while none is
// installed.
void ksSetXTransReaderPrototype(const KsFileReaderRef& prototype);
// The installed prototype, or null. Read without a lock: installed before
// any file is opened.
KsFileReaderRef ksXTransReaderPrototype();
