#pragma once

#include "browser/KsCachedProperties.h"
#include "image/document/KsImageProxy.h"
#include "image/requests/KsImageToQImageRequestBody.h"
#include "widgets/KsVPane.h"

#include <QImage>
#include <QPixmap>
#include <QString>

class KsBrowserWorkQueue;
class KsRenderQueue;
class QLabel;

// The large preview pane of a thumbnail grid: one image at up to 1920
// pixels, floating over the window around the pointer while the button is
// held on a thumbnail, or the file's embedded camera preview. The image of
// a file comes from the previewer's own browser work queue; an image open
// in the editor is rendered through its own render queue "ImagePreviewer"
// on the global work pool, preferred while it waits. The pane hides when
// the pointer leaves it or a button is pressed on it, and every hide
// stops the background work, so a late result of an abandoned preview is
// dropped. It reports nothing of its own. GUI thread only.
class KsImagePreviewer : public KsVPane
{
    Q_OBJECT

public:
    explicit KsImagePreviewer(QWidget* parent = nullptr);
    ~KsImagePreviewer() override;

    QPixmap pixmap() const { return m_pixmap; }
    QWidget* imageView() const { return m_imageView; }
    QString titleText() const;
    QString rightTitleText() const;

    // Shows the image with its state: stale when not current, else a
    // camera preview when proxy; sizes and places the pane for it.
    void setImage(const QImage& image, bool current, bool proxy);

public slots:
    void showImage(KsImageProxy img_proxy);
    void showCameraPreview(KsImageProxy proxy);
    void stop();

private slots:
    void previewReady(QString image_path, int id, QImage img, bool is_valid, bool is_proxy, KsCachedProperties props);
    void onQImageRendered(KsImageToQImageRequest rq);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSize parentSize() const;
    QPoint pointerInParent() const;
    void placeAround(int margin, int width, int height, bool halfMargin);
    void showPlaceholder();
    void paintView();
    int scaleFactor() const;

    QPixmap m_pixmap;
    QWidget* m_imageView = nullptr;
    KsBrowserWorkQueue* m_browserQueue = nullptr;
    KsRenderQueue* m_renderQueue = nullptr;
    KsVPane* m_titlePane = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_rightTitle = nullptr;
    // What the present request is for; results of other files or of an
    // abandoned request are dropped.
    QString m_wantedPath;
    KsImageRef m_wantedImage;
    bool m_waiting = false;
};
