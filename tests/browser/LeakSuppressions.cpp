// The folder tree and browser tests draw text, which loads fontconfig; it
// keeps its caches for the life of the process, and the leak checker of
// sanitizer builds is told so. The folder cache lives as long as the
// process too: a tree's connection to it is freed by Qt only at the
// cache's next signal, which a test ending first never sends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:KsFolderTree::KsFolderTree\n";
}
