// The GUI tests load fontconfig, and the help browser QtWebKit, which keep
// their caches for the life of the process; the leak checker of sanitizer
// builds is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libQt5WebKit.so\n";
}
