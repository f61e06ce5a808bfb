#pragma once

// Writes the debug line for the exception being handled, the prefix
// naming the class and operation: a socket failure adds its error number
// and message, another standard exception its text. Only inside a catch
// block.
void ksbLogClientFailure(const char* prefix);
