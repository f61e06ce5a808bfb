#pragma once

#include <exception>

// The debug lines a connection writes when one of its reads or writes
// fails: one text per kind of failure.
struct KsbFailureTexts
{
    const char* socketEx;
    const char* stdEx;
    const char* other;
    // A frame whose id has no transaction form.
    const char* unknownId;
};

// Writes the line for the exception currently being handled, with the
// socket error number and message after a socket failure and the
// exception's own text after any other standard exception. Only inside a
// catch block.
void ksbLogCurrentFailure(const KsbFailureTexts& texts);
