#pragma once

// Fuzz entries whose readers go by a file name take one leading byte that
// chooses the name's suffix from this table; the rest is the file. The
// seed replay makes that byte from each sample file's own suffix, and
// make_named_corpus.sh does the same for a libFuzzer corpus.
#include <cctype>
#include <cstddef>
#include <string>

constexpr const char* kKsFuzzSuffixes[] = {
    "jpg", "tif", "dng", "cr2", "crw", "nef", "nrw", "arw", "sr2", "srf", "raf", "orf", "rw2", "rwl", "pef",
    "kdc", "dcr", "k25", "mrw", "iiq", "3fr", "erf", "mef", "mos", "srw", "raw", "gpr", "x3f", "cr3", "xmp"};
constexpr size_t kKsFuzzSuffixCount = sizeof(kKsFuzzSuffixes) / sizeof(kKsFuzzSuffixes[0]);

inline const char* ksFuzzSuffix(unsigned char selector) { return kKsFuzzSuffixes[selector % kKsFuzzSuffixCount]; }

// The selector of a file name's suffix (compared without case); -1 when
// the table has none.
inline int ksFuzzSelectorOf(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return -1;
    std::string suffix = fileName.substr(dot + 1);
    for (char& c : suffix)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == "jpeg" || suffix == "thm")
        suffix = "jpg";
    if (suffix == "tiff")
        suffix = "tif";
    for (size_t i = 0; i < kKsFuzzSuffixCount; ++i)
        if (suffix == kKsFuzzSuffixes[i])
            return int(i);
    return -1;
}
