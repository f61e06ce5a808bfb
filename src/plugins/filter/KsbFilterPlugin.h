#pragma once

#include "plugins/common/PsFilterIF.h"
#include "plugins/filter/KsbFilterData.h"

#include <QSemaphore>

#include <atomic>

// The filter plug-in's object for one run, kept in the host's data slot
// from the first call of the run until About, Finish or a call with a
// result other than 0. Start finds or starts the main program, connects
// to its bridge and waits while the main program works on the image; the
// transaction processor answers the main program's requests on the bridge
// thread meanwhile, through the operations below.
//
// The host's thread and the bridge thread never work on the object at the
// same time: the host's thread only waits while the session runs. The end
// of the session reaches it through the wait's end or the session
// semaphore, whichever the run uses.
class KsbFilterPlugin : public PsFilterIF
{
public:
    KsbFilterPlugin(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result);
    ~KsbFilterPlugin() override;

    bool setCall(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result) override;
    bool dispatch() override;
    void onAbout() override;
    void onParameters() override;
    void onPrepare() override;
    void onStart() override;
    void onContinue() override;
    void onFinish() override;

    bool getControlSettings(ksb::SvControlSettings& settings) override;
    bool putControlSettings(ksb::SvControlSettings settings) override;
    bool checkParameters(bool fromParameters) override;
    bool saveParameters() override;

    virtual bool getIccProfile(ksb::SvICCprofile& profile);

    KsbFilterData& parameterBlock() { return m_parameters; }
    const KshDescriptorSuite* descriptorSuite() const { return m_descriptorSuite; }
    QSemaphore& sessionSemaphore() { return m_sessionSemaphore; }
    bool prepared() const { return m_prepared; }

    // The main program ended the session (done, cancelled or the done
    // command): lets the waiting Start go on, ending the wait when the run
    // shows it, else releasing one permit of the session semaphore.
    void releaseSessionWait();

private:
    void readActionSettings();
    // Runs the bridge session once the main program answers.
    void runSession();
    KshPlatformData* platformData() const;

    bool m_prepared = false;
    KsbFilterData m_parameters;
    QSemaphore m_sessionSemaphore{0};
    bool m_parametersRan = false;
    // Whether the main program ended the session; one that only lost its
    // connection did not deliver the image.
    std::atomic<bool> m_sessionEnded{false};
};
