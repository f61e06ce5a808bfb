// The render dialog tests draw text, which loads fontconfig; it keeps its
// caches for the life of the process, and the leak checker of sanitizer
// builds is told so. The viewport tests' synthetic source raster is not
// freed when a test ends while the viewport still holds its tiles; that is
// the fixture's, and is followed up with the viewport.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:ViewTestSource\n"
           "leak:ViewTestImage\n";
}
