#pragma once

#include "widgets/KsButtonControl.h"

class KsNoiseProfileParam;
class KsParamSpec;

// The row of a noise-reduction section's noise profile: a button that
// shows the profile in the profiler's noise inspector, and reads
// "[Profiling...]" with the wait cursor while the image measures an
// automatic profile. The button is enabled while the parameter holds a
// profile and a profiler is installed. GUI thread; the parameter's and
// the image's signals arrive queued.
class KsNoiseProfileParamControl : public KsButtonControl
{
    Q_OBJECT

public:
    KsNoiseProfileParamControl(KsNoiseProfileParam* param, QWidget* parent = nullptr);
    ~KsNoiseProfileParamControl() override;

    KsNoiseProfileParam* param() const { return m_param; }
    int cursorCount() const { return m_cursorCount; }

public slots:
    void beginProfile();
    void endProfile();

private slots:
    void buttonClicked();
    void paramChanged(KsParamSpec* param, void* caller);

private:
    void updateButton();

    KsNoiseProfileParam* m_param;
    int m_cursorCount = 0;
};
