#pragma once

// Registers the container parsers with the metadata record's registry in
// the detection order TIFF, JPEG, CRW, RAF, MRW, unpacked. Called once at
// start-up (and by tests); calling it again changes nothing.
void ksRegisterFileParsers();
