#pragma once

#include "widgets/KsFlyoutPanel.h"

#include <QList>
#include <array>

class KsToolPanel;
class KsVPane;
class QComboBox;
class QSettings;
class QVBoxLayout;

// A left-docked flyout panel of up to four panes stacked top to bottom.
// Each pane shows one of the stack's tool panels (or none), chosen with the
// pane's panel selector; a panel shows in one pane at a time. The first
// pane's header holds the stack's pin button.
class KsToolStack : public KsFlyoutPanel
{
    Q_OBJECT

public:
    static constexpr int kMaxPanes = 4;

    explicit KsToolStack(QWidget* parent = nullptr);
    ~KsToolStack() override;

    // Adds a panel; its order is its index in the stored layout. A panel
    // added before is ignored.
    void addPanel(KsToolPanel* panel);
    int panelCount() const { return m_panels.size(); }
    KsToolPanel* panel(int index) const;

    // The number of panes shown, 1 to 4.
    void setPaneCount(int count);
    int paneCount() const { return m_paneCount; }
    // The panel index a pane shows, -1 for none.
    int panelIndex(int pane) const;
    // Shows the panel in the pane (an unknown index shows none); a pane that
    // showed the panel before shows none.
    void setPanelIndex(int pane, int index);
    QComboBox* panelSelector(int pane) const;

    // Writes and reads the group's "/npanes" and "/pane%1_panel" entries.
    // Read values are clamped: at most four panes, unknown indices are -1.
    void saveState(QSettings& settings, const QString& group) const;
    void restoreState(QSettings& settings, const QString& group);

    // Enables or disables the first pane's pin button; its panel selector
    // stays shown.
    void setPinEnabled(bool enabled) override;

private:
    struct Pane {
        KsVPane* frame = nullptr;
        QComboBox* selector = nullptr;
        QVBoxLayout* body = nullptr;
        int panel = -1;
    };

    void fillSelector(int pane);
    void showPanel(int pane);

    QVBoxLayout* m_layout;
    std::array<Pane, kMaxPanes> m_panes;
    QList<KsToolPanel*> m_panels;
    int m_paneCount = 1;
};
