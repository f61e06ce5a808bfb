#pragma once

#include "numerics/KsRect.h"
#include "params/KsParamSpec.h"

// The crop rectangle (relative to the original image) with its aspect
// constraint: mode 0 unconstrained, 1 fixed size, 2 fixed ratio.
class KsCropParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsCropParam();

    const KsRect& cropRect() const { return m_rect; }
    // Unless forced, an equal rectangle changes nothing.
    void setCropRect(const KsRect& rect, void* caller, bool force = false);
    const KsRect& defaultRect() const { return m_defaultRect; }
    void setDefaultRect(const KsRect& rect);

    int aspectMode() const { return m_aspectMode; }
    int aspectWidth() const { return m_aspectWidth; }
    int aspectHeight() const { return m_aspectHeight; }
    // Nothing happens when all three equal the stored ones.
    void setAspect(int mode, int width, int height, void* caller);

    // Activate the crop tool when the parameter's panel opens.
    bool autoActivate() const { return m_autoActivate; }
    void setActivateOnOpen(bool on) { m_autoActivate = on; }
    // Whether the control shows its "Crop tool" button.
    bool showToolButton() const { return m_showToolButton; }
    void setShowToolButton(bool show) { m_showToolButton = show; }

signals:
    void activateRequested();

private:
    KsRect m_rect;
    KsRect m_defaultRect;
    int m_aspectMode = 0;
    int m_aspectWidth = 1;
    int m_aspectHeight = 1;
    bool m_autoActivate = false;
    bool m_showToolButton = true;
};
