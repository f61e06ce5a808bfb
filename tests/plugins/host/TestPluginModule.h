#pragma once

#include "plugins/host/KshPluginProperties.h"
#include "plugins/host/TestHost.h"

#include <QString>

#include <cstdint>
#include <vector>

// A plug-in module as the host loads it: opened with dlopen by its
// absolute path, its property table read, its entry point looked up by
// the name the table gives. The data slot is kept between calls as the
// host keeps it for a run. Failures to load fail the test.
class TestPluginModule
{
public:
    explicit TestPluginModule(const QString& path);
    ~TestPluginModule();

    TestPluginModule(const TestPluginModule&) = delete;
    TestPluginModule& operator=(const TestPluginModule&) = delete;

    bool isLoaded() const { return m_entry != nullptr; }
    const KshPluginProperties* properties() const { return m_properties; }

    // One call of the filter entry with the host's about record (selector
    // 0) or filter record; the result it wrote.
    int16_t callFilter(TestHost& host, int16_t selector);
    // The same for a format entry.
    int16_t callFormat(TestHost& host, int16_t selector);
    // The same with a record of the caller's choice (null allowed).
    int16_t callFilterWith(int16_t selector, void* record);

    intptr_t dataSlot() const { return m_data; }
    // Forgets the data slot and gives what it held: the format plug-in
    // keeps its object between runs, which the host never frees.
    intptr_t takeDataSlot()
    {
        const intptr_t data = m_data;
        m_data = 0;
        return data;
    }

    // Scripted runs; each returns the results of its calls in order and
    // stops after the first non-zero one.
    std::vector<int16_t> runAbout(TestHost& host);
    // Parameters, Prepare, Start, Continue until the host is asked for no
    // more data, Finish.
    std::vector<int16_t> runInteractive(TestHost& host);
    // The same without Parameters, as an action replays.
    std::vector<int16_t> runReplay(TestHost& host);
    // FilterFile, ReadPrepare, ReadStart, ReadContinue, ReadFinish.
    std::vector<int16_t> runFormatRead(TestHost& host);

private:
    std::vector<int16_t> runSelectors(TestHost& host, bool withParameters);

    void* m_library = nullptr;
    const KshPluginProperties* m_properties = nullptr;
    void* m_entry = nullptr;
    intptr_t m_data = 0;
};
