#pragma once

// Installs what the image readers give the layers below them: LibRaw,
// through this library's decode layer, as the decoder of the RAF raw data
// that the RAF parser has checked (KsRafDecodeHook). Called once at
// start-up, before any file is read, by the program's start-up, the
// render tool and the test programs; nothing in the library installs it
// on first use, so every decode of a process takes the same decoder.
void ksRegisterImageIO();
