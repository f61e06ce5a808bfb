#pragma once

#include "processing/profiles/KsColorMap.h"
#include "processing/profiles/KsColorMapConfig.h"

#include <QList>
#include <QWidget>

class KsSlider;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The hue-shift colour-map editor: one colour patch per key colour of the
// map, and below them the sliders that the configuration turns on for the
// selected key colour: reference hue, reference chroma, hue affinity, hue
// shift, saturation and lightness. Each slider spans the configuration's
// range for the selected colour; hue shift and saturation may use a finer
// scale near zero, where the slider's position grows with the square of
// the value. Every change made by the user renews the map's identity and
// emits colorChanged with the colour's index; changes made through the
// setters emit nothing.
class KsColorMapControl : public QWidget
{
    Q_OBJECT
public:
    enum Slider { ReferenceHue = 0, ReferenceChroma, Affinity, HueShift, Saturation, Lightness, SliderCount };

    explicit KsColorMapControl(QWidget* parent = nullptr);
    ~KsColorMapControl() override;

    // Which sliders are shown, their ranges and the hue-shift label.
    void setSpec(const KsColorMapConfig& spec);
    const KsColorMapConfig& spec() const { return m_spec; }

    // Shows a copy of the map; the patches are built anew when the number
    // of colours changes. The selection stays where it can.
    void setColorMap(const KsColorMap& map);
    const KsColorMap& colorMap() const { return m_map; }
    void setDefaultMap(const KsColorMap& map) { m_default = map; }
    const KsColorMap& defaultMap() const { return m_default; }
    void setAltDefaultMap(const KsColorMap& map) { m_altDefault = map; }
    const KsColorMap& altDefaultMap() const { return m_altDefault; }

    int currentColor() const { return m_current; }
    void setCurrentColor(int index);

    int patchCount() const { return m_patches.size(); }
    QToolButton* patch(int index) const { return m_patches.value(index); }
    KsSlider* slider(Slider which) const { return m_sliders[which]; }
    QLabel* sliderLabel(Slider which) const { return m_labels[which]; }
    // The record value a slider position stands for, and back, for the
    // selected colour.
    float sliderValue(Slider which, int position) const;
    int sliderPosition(Slider which, float value) const;

signals:
    void colorChanged(int index);

private:
    static constexpr int kSteps = 1000;

    void buildSliders();
    void rebuildPatches();
    void refreshPatches();
    void refreshSliders();
    void onPatchClicked(int index);
    void onSliderMoved(int which, int position);
    bool fineScale(Slider which) const;
    bool shown(Slider which) const;
    void range(Slider which, float& lo, float& hi) const;
    float recordValue(Slider which, const KsColorMapRecord& record) const;
    static void setRecordValue(Slider which, KsColorMapRecord& record, float value);

    KsColorMapConfig m_spec;
    KsColorMap m_map;
    KsColorMap m_default;
    KsColorMap m_altDefault;
    int m_current = 0;
    bool m_updating = false;
    QHBoxLayout* m_patchRow;
    QGridLayout* m_grid;
    QList<QToolButton*> m_patches;
    KsSlider* m_sliders[SliderCount];
    QLabel* m_labels[SliderCount];
};
