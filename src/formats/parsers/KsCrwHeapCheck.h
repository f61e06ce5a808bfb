#pragma once

class KsByteStream;

// Whether a Canon CRW file has lost its end. A CRW is one heap of records
// whose directory stands at the heap's end, found through the heap's last
// four bytes; the root heap ends with the file. False for a stream that is
// no CRW file, and for one whose root directory is where those bytes say
// and ends the file. Never throws for the stream's content; the stream
// position is lost.
bool ksCrwLacksItsEnd(KsByteStream& stream);
