// An optional module for the module-loading tests.
extern "C" __attribute__((visibility("default"))) int ksTestModuleValue_sse2()
{
    return 42;
}
