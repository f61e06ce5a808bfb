#pragma once

#include "editor/KsEditorTool.h"

// Drags the view of a raster viewer with the mouse (hand cursor): the image
// point under the mouse follows the mouse. With the press requirement (the
// default) it pans only while a button is held; without it, on every move,
// and it then always reports pressed, so the viewer refuses zoom steps
// while it is installed.
class KsEditorPanner : public KsEditorTool
{
    Q_OBJECT

public:
    explicit KsEditorPanner(QObject* parent = nullptr);
    ~KsEditorPanner() override;

    void setRequirePress(bool require) { m_requirePress = require; }
    bool requirePress() const { return m_requirePress; }

    void activate(KsRasterViewer* viewer) override;
    void mouseMove(const QPoint& point) override;
    bool isPressed() const override;

private:
    bool m_requirePress = true;
};
