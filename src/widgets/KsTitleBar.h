#pragma once

#include "widgets/KsHPane.h"

class QHBoxLayout;
class QLabel;

// A title row of three groups without margins or spacing: the left group
// (empty at first), the centre group with the title label, and the right
// group (a stretch at first). The title is shown elided to the label.
class KsTitleBar : public KsHPane
{
    Q_OBJECT

public:
    explicit KsTitleBar(QWidget* parent = nullptr);
    explicit KsTitleBar(const QString& text, QWidget* parent = nullptr);
    ~KsTitleBar() override;

    // Keeps the full title and shows it elided with "..." to the label's
    // width, again on every resize of the label.
    void setTitle(const QString& text);
    QString title() const { return m_title; }
    // Underlines the title, or not.
    void setActive(bool active);
    // Aligns the title left with an indent of 5 and puts a stretch into the
    // left group.
    void setLeftAligned(bool left);

    // Inserts before the left group's trailing stretch (added when the group
    // is empty).
    void addLeftWidget(QWidget* widget);
    // Append, vertically centred.
    void addCenterWidget(QWidget* widget);
    void addRightWidget(QWidget* widget);
    void addLeftStretch();
    void addRightStretch();

    QLabel* titleLabel() const { return m_label; }
    QHBoxLayout* leftGroup() const { return m_left; }
    QHBoxLayout* centerGroup() const { return m_center; }
    QHBoxLayout* rightGroup() const { return m_right; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elide();

    QHBoxLayout* m_left;
    QHBoxLayout* m_center;
    QHBoxLayout* m_right;
    QLabel* m_label;
    QString m_title;
};
