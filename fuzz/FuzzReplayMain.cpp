// The entry of a fuzz target built without libFuzzer: feeds every file
// named on the command line, and every file under every folder named, to
// the target's entry once, in name order. The sanitized test build runs
// each target over its seed corpus this way, so that a seed that crashes,
// leaks or reads outside its bytes fails the run. With --named first, each
// file goes in after the byte that names its suffix (FuzzSuffixes.h), as
// the entries that read files by name expect; files of other suffixes are
// left out.
#include "FuzzSuffixes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& files)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        files.push_back(path);
        return;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error))
            files.push_back(entry.path());
    }
}

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    int first = 1;
    const bool named = argc > 1 && std::string(argv[1]) == "--named";
    if (named)
        ++first;
    for (int i = first; i < argc; ++i)
        collect(argv[i], files);
    if (named) {
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const std::filesystem::path& file) {
                                       return ksFuzzSelectorOf(file.filename().string()) < 0;
                                   }),
                    files.end());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no input files\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    for (const auto& file : files) {
        if (!readFile(file, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
            return 2;
        }
        // An exact-length copy, so that a read past the input is seen.
        std::vector<uint8_t> copy;
        if (named)
            copy.push_back(uint8_t(ksFuzzSelectorOf(file.filename().string())));
        copy.insert(copy.end(), bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
