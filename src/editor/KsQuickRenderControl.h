#pragma once

#include "image/document/KsImage.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class KsIconButton;
class KsImageSaveDlg;
class KsMenu;
class QAction;


// The quick render and render-as buttons of the adjustment tree with the
// menu of quick-render options. The quick render button's tool tip says
// where and how the next quick render writes; the render itself is the
// editor module's, which it asks for through requestQuickRender() and
// requestRenderAs(). The options live under "render_opts/".
class KsQuickRenderControl : public QObject
{
    Q_OBJECT

public:
    // The buttons and the menu are children of the panel.
    explicit KsQuickRenderControl(QWidget* panel);
    ~KsQuickRenderControl() override;

    KsIconButton* renderButton() const { return m_renderBtn; }
    KsIconButton* renderAsButton() const { return m_renderAsBtn; }
    KsMenu* menu() const { return m_menu; }
    QAction* confirmOverwriteAction() const { return m_confirmOverwrite; }
    QAction* updateXmpAction() const { return m_updateXmp; }
    QAction* closeAfterAction() const { return m_closeAfter; }

    // The image the buttons act on; null for none.
    void setImage(const KsImageRef& image);
    KsImageRef image() const { return m_image; }

    // Whether an Alt press on the panel with the pointer over the quick
    // render button opens the menu (not while a filter page is shown).
    void setAltMenuEnabled(bool enabled) { m_altMenu = enabled; }
    // Opens the menu below the quick render button.
    void popupMenu();
    // Lets Alt presses that reach the widget open the menu too (the panel
    // and its pages, which hold the keyboard focus).
    void watchKeys(QWidget* widget) { widget->installEventFilter(this); }

signals:
    void requestQuickRender();
    void requestRenderAs();
    // Just before the menu opens, so the owner can bring its states up to
    // date.
    void menuAboutToOpen();

public slots:
    void quickRender();
    void renderAs();
    void updateRenderLbl();
    void renderOptsChanged();
    void quickRenderConfig();
    void quickRenderCalcDefault();
    void quickRenderForceUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addOption(const QString& text, const char* key, bool byDefault);
    // Runs the render dialog in the mode over a copy of the image's output
    // settings; false when there is no image or the user cancelled.
    bool runConfigDialog(int mode, KsOutputSettings& settings);
    QString toolTipFor(const KsOutputSettings& settings, bool exists) const;

    QWidget* m_panel;
    KsIconButton* m_renderBtn;
    KsIconButton* m_renderAsBtn;
    KsMenu* m_menu;
    QAction* m_confirmOverwrite = nullptr;
    QAction* m_updateXmp = nullptr;
    QAction* m_closeAfter = nullptr;
    QPointer<KsImageSaveDlg> m_configDlg;
    KsImageRef m_image;
    bool m_altMenu = true;
};
