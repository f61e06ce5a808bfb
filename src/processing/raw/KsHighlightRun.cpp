#include "processing/raw/KsHighlightRecovery.h"

#include "core/KsPhaseTimes.h"
#include "core/KsStatus.h"
#include "processing/raw/KsHighlightPasses.h"
#include "processing/raw/KsLateralCACorrection.h"

#include <QCoreApplication>

namespace
{
// Ends the status's progress run when the scope is left, also by an
// exception; begun only once the run is known to do work.
class RunStatus
{
public:
    RunStatus(KsStatus* status, int height) : m_status(status)
    {
        if (!m_status)
            return;
        m_status->begin(0, height, false);
        m_status->showMessage(QCoreApplication::translate("KsHighlightRecovery", "Recovering highlights..."));
    }
    ~RunStatus()
    {
        if (m_status)
            m_status->end();
    }
    RunStatus(const RunStatus&) = delete;
    RunStatus& operator=(const RunStatus&) = delete;

    void setRange(int min, int max)
    {
        if (m_status)
            m_status->setRange(min, max);
    }

private:
    KsStatus* m_status;
};
} // namespace

void KsHighlightRecovery::recover(const KsChunkyRef& image, KsStatus* status)
{
    if (!image)
        return;
    KsChunkyData& im = *image;
    KsClipMask mask(im.width, im.height);
    KsClipRect rect = buildRecoveryMask(im, mask);
    if (rect.isEmpty())
        return;
    RunStatus run(status, im.height);
    ksCorrectLateralCA(image);
    {
        // Only the borrowing of neighbour colours reads hue and chroma,
        // at the near-clipped pixels (the marks dilated twice) and their
        // neighbours: the rest of the image is not measured.
        const KsPhaseTimes::Scope timed(QStringLiteral("highlight hue and chroma"), KsPhaseTimes::Analysis);
        measureHueChromaNearMarks(im, mask, rect.grown(3, im.width, im.height));
    }
    toWorkingLog(im, m_gain);
    {
        // The region work: fills, their ratio tables and the mask passes.
        const KsPhaseTimes::Scope timed(QStringLiteral("highlight regions"), KsPhaseTimes::Analysis);
        recoverSingleClipped(rect, im, mask);
        rect = rect.grown(2, im.width, im.height);
        // Two dilations without channel propagation: the new pixels are near
        // clipped only and take their colour from their neighbours below.
        dilateMask(rect, mask, true, false);
        dilateMask(rect, mask, true, false);
        closeMaskGaps(rect, mask);
        promoteIsolatedSingles(rect, mask);
        borrowNeighbourColour(rect, im, mask);
        borrowNeighbourColour(rect, im, mask);
        run.setRange(1, rect.bottom - rect.top + 1);
        recoverRegions(rect, im, mask, status);
    }
    smoothBlendFromWorkingLog(im, mask, m_inverseGain);
}
