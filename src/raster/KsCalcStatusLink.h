#pragma once

#include "core/KsStatus.h"

struct KsCalcStatus;

// The status of long work that runs inside a raster computation, such as
// a whole-image measurement made by the first tile that needs it: the
// work counts as cancelled once the computation is aborted. The abort
// flag is read whenever the work reports progress, so work that reports a
// step before it tests the cancel flag stops at that step. The progress
// itself has no display here: a tile's work is shown by its request.
class KsCalcStatusLink : public KsStatus
{
public:
    explicit KsCalcStatusLink(const KsCalcStatus& calc) : m_calc(calc) {}

    void setRange(int min, int max) override;
    void showMessage(const QString& msg) override;
    void showProgress(int val, const QString& msg) override;
    void end() override;

private:
    void follow();

    const KsCalcStatus& m_calc;
};
