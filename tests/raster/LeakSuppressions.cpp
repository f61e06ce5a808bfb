// The overlay tests draw labels, which loads fontconfig; it keeps its
// caches for the life of the process, and the leak checker of sanitizer
// builds is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
