#pragma once

#include <QColor>
#include <QLabel>

// A label with a spinner of eight dots before its text. Each busy call
// moves the spinner on by one frame and shows the level's colour in the
// spinner and the text; idle stops the spinner and greys the text.
class KsBusyIndicator : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kFrames = 8;
    static constexpr int kLevels = 8;

    explicit KsBusyIndicator(QWidget* parent = nullptr);
    explicit KsBusyIndicator(const QString& text, QWidget* parent = nullptr);
    ~KsBusyIndicator() override;

    // Levels outside 0..7 are ignored.
    void setLevelColor(int level, const QColor& color);
    QColor levelColor(int level) const;

    // The level is clamped to 0..7.
    void setBusy(int level);
    void setIdle();

    bool isBusy() const { return m_busy; }
    int level() const { return m_level; }
    int frame() const { return m_frame; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void init();
    void setTextColor(const QColor& color);
    int spinnerSide() const;

    QColor m_colors[kLevels];
    int m_level = 0;
    int m_frame = 0;
    bool m_busy = false;
};
