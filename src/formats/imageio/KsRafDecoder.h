#pragma once

// Installs LibRaw, through this library's decode layer, as the decoder of
// RAF raw data that the RAF parser has checked (KsRafDecodeHook). Safe to
// call from any thread and any number of times; the raw open path calls
// it before it reads a RAF file.
void ksInstallRafDecoder();
