// The GUI tests load fontconfig, and the help browser QtWebKit, which keep
// their caches for the life of the process; the leak checker of sanitizer
// builds is told so. The platform integration's screen objects, made when
// the application starts, live as long as the process too; in the bridge's
// end-to-end file run, which loads the format plug-in module beside the
// program's libraries, the checker finds them unreferenced at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libQt5WebKit.so\n"
           "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
