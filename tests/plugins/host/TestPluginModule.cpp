/*
 * Loads a plug-in library, finds its entry point through the property table it exports, and drives
 * it with the selector sequences of a host. A failed load is reported as a test failure, and calls
 * made without an entry point return kshOtherFailure. Each call passes the same m_data, so the
 * plug-in can carry its state from one selector to the next, across filter and format calls alike.
 */
#include "plugins/host/TestPluginModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

TestPluginModule::TestPluginModule(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        ADD_FAILURE() << "a plug-in is loaded by its absolute path: " << path.toStdString();
        return;
    }
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a test;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    m_library = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        ADD_FAILURE() << "dlopen: " << dlerror();
        return;
    }
    m_properties = static_cast<const KshPluginProperties*>(dlsym(m_library, KSH_PROPERTIES_SYMBOL));
    // The order matters: the entry point's name is read only once the signature and version have
    // matched.
    if (!m_properties || m_properties->signature != KSH_PROPERTIES_SIGNATURE
        || m_properties->version != KSH_PROPERTIES_VERSION || !m_properties->entryPoint) {
        ADD_FAILURE() << "the plug-in has no property table";
        return;
    }
    m_entry = dlsym(m_library, m_properties->entryPoint);
    if (!m_entry)
        ADD_FAILURE() << "the plug-in has no entry point " << m_properties->entryPoint;
}

TestPluginModule::~TestPluginModule()
{
    // The plug-in has to set its data back to zero before the module object goes away.
    if (m_data != 0)
        ADD_FAILURE() << "the plug-in still kept an object when the host unloaded it";
    // The module stays mapped: its static objects and Qt's may still be
    // referred to by the process (as a host keeps plug-ins loaded).
}

int16_t TestPluginModule::callFilterWith(int16_t selector, void* record)
{
    if (!m_entry)
        return kshOtherFailure;
    // Preset to a nonzero value, so a plug-in that never writes its result counts as failed and
    // ends the sequence.
    int16_t result = 12345;
    auto entry = reinterpret_cast<KshFilterEntry>(m_entry);
    entry(selector, static_cast<KshFilterRecord*>(record), &m_data, &result);
    return result;
}

int16_t TestPluginModule::callFilter(TestHost& host, int16_t selector)
{
    // The about selector gets the about record, passed through the same pointer parameter as the
    // filter record.
    void* record = selector == kshFilterAbout ? static_cast<void*>(host.aboutRecord())
                                              : static_cast<void*>(host.filterRecord());
    return callFilterWith(selector, record);
}

int16_t TestPluginModule::callFormat(TestHost& host, int16_t selector)
{
    if (!m_entry)
        return kshOtherFailure;
    void* record = selector == kshFormatAbout ? static_cast<void*>(host.aboutRecord())
                                              : static_cast<void*>(host.formatRecord());
    int16_t result = 12345;
    auto entry = reinterpret_cast<KshFormatEntry>(m_entry);
    entry(selector, static_cast<KshFormatRecord*>(record), &m_data, &result);
    return result;
}

std::vector<int16_t> TestPluginModule::runAbout(TestHost& host)
{
    return {callFilter(host, kshFilterAbout)};
}

std::vector<int16_t> TestPluginModule::runInteractive(TestHost& host)
{
    return runSelectors(host, true);
}

std::vector<int16_t> TestPluginModule::runReplay(TestHost& host)
{
    return runSelectors(host, false);
}

// Returns one result per call made, so a failing selector is the last entry. A run that needs a
// single continue pass gives four results, or five with the parameters step.
std::vector<int16_t> TestPluginModule::runSelectors(TestHost& host, bool withParameters)
{
    std::vector<int16_t> results;
    auto step = [&](int16_t selector) {
        results.push_back(callFilter(host, selector));
        return results.back() == 0;
    };
    if (withParameters && !step(kshFilterParameters))
        return results;
    if (!step(kshFilterPrepare) || !step(kshFilterStart))
        return results;
    // The host asks for data until the plug-in names no more rectangles.
    KshBigDocument* big = host.bigDocument();
    // The limit ends the loop for a plug-in that keeps asking for data; the finish selector is
    // still sent after the 64th pass.
    for (int pass = 0; pass < 64; ++pass) {
        if (!step(kshFilterContinue))
            return results;
        // Only four zeros mean no request: a rectangle with all edges at 5 has no area but still
        // leads to another pass.
        auto empty = [](const KshRect32& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; };
        if (empty(big->inRect32) && empty(big->outRect32) && empty(big->maskRect32))
            break;
    }
    step(kshFilterFinish);
    return results;
}

std::vector<int16_t> TestPluginModule::runFormatRead(TestHost& host)
{
    std::vector<int16_t> results;
    // The order is that of a file being opened. The first nonzero result stops it, so the finish
    // selector is not sent after a failure.
    for (int16_t selector : {int16_t(kshFormatFilterFile), int16_t(kshFormatReadPrepare),
                             int16_t(kshFormatReadStart), int16_t(kshFormatReadContinue),
                             int16_t(kshFormatReadFinish)}) {
        results.push_back(callFormat(host, selector));
        if (results.back() != 0)
            break;
    }
    return results;
}
