/*
 * Builds the panel row for a parameter by switching on its type. Simple kinds go straight through
 * make(), while kinds that need a viewer, raster, image or lock have helpers that attach these
 * after construction. Each result also tells the panel how much room to leave around the row and
 * whether to listen to its tool signals. The parent widget passed in becomes the control's Qt
 * parent and so deletes it.
 */
#include "editor/KsParamControlFactory.h"

#include "core/KsEx.h"
#include "editor/KsBoolParamControl.h"
#include "editor/KsColorListParamControl.h"
#include "editor/KsColorMapParamControl.h"
#include "editor/KsColorParamControl.h"
#include "editor/KsCropParamControl.h"
#include "editor/KsDistortionParamControl.h"
#include "editor/KsEnumParamControl.h"
#include "editor/KsExposureParamControl.h"
#include "editor/KsFloatParamControl.h"
#include "editor/KsIntParamControl.h"
#include "editor/KsLineEditParamControl.h"
#include "editor/KsModeParamControl.h"
#include "editor/KsNoiseProfileParamControl.h"
#include "editor/KsPresetParamControl.h"
#include "editor/KsTextParamControl.h"
#include "params/KsBoolParam.h"
#include "params/KsColorListParam.h"
#include "params/KsColorMapParam.h"
#include "params/KsColorParam.h"
#include "params/KsCropParam.h"
#include "params/KsDistortionParam.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsNoiseProfileParam.h"
#include "params/KsPresetParam.h"
#include "params/KsTextParam.h"
#include "raster/KsRaster.h"
#include "widgets/KsControlBase.h"

#include <QTextEdit>

namespace {

using Made = KsParamControlFactory::Made;
using Context = KsParamControlFactory::Context;

// The cast is unchecked: the caller must have matched Param to param->type(), as create() does in
// its switch.
template <class Control, class Param>
Control* make(KsParamSpec* param, QWidget* parent)
{
    return new Control(static_cast<Param*>(param), parent);
}

// Picks the widget by line count: 0 or 1 gives a single-line row, and 2 or more a text box of
// fixed height.
QWidget* makeText(KsParamSpec* param, QWidget* parent)
{
    auto* text = static_cast<KsTextParam*>(param);
    if (text->lineCount() < 2) {
        auto* control = new KsLineEditParamControl(text, parent);
        if (text->isReadOnly())
            control->setReadOnly(true);
        return control;
    }
    auto* control = new KsTextParamControl(text, parent);
    QTextEdit* edit = control->textEdit();
    // One row height per line, so a three-line parameter gets a box three rows high.
    edit->setFixedHeight(text->lineCount() * KsControlBase::rowHeight());
    if (text->isReadOnly()) {
        control->setReadOnly(true);
        // A read-only box shows no scroll bars, so text beyond its fixed size is simply cut off
        // from view.
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Without wrapping, one line of text takes one line on screen, which the height above counts
    // on.
    edit->setLineWrapMode(QTextEdit::NoWrap);
    return control;
}

Made makeColor(KsParamSpec* param, QWidget* parent, const Context& context)
{
    auto* control = make<KsColorParamControl, KsColorParam>(param, parent);
    control->setButtonText(param->label());
    // A hidden parameter still gets its control, only invisible, so it can be shown later without
    // being rebuilt.
    control->setVisible(!param->isHidden());
    // The panel holds the image's read lock while the controls are built.
    control->setSampleContext(context.raster ? context.raster->source() : nullptr, context.viewer);
    // Spacing 0 and 0, with tool signals on, as this control works with the viewer.
    return {control, 0, 0, true};
}

Made makeNoiseProfile(KsParamSpec* param, QWidget* parent, const Context& context)
{
    auto* control = make<KsNoiseProfileParamControl, KsNoiseProfileParam>(param, parent);
    control->setVisible(!param->isHidden());
    // Without an image there is no measurement to follow, and the row works as a plain button.
    if (context.image) {
        // The control is the receiver, so Qt drops both connections when either the row or the
        // image is deleted. Queued delivery runs the slots in the row's thread, where changing the
        // cursor and the text is allowed.
        QObject::connect(context.image.get(), &KsImage::beginAutoNoiseProfile, control,
                         &KsNoiseProfileParamControl::beginProfile, Qt::QueuedConnection);
        QObject::connect(context.image.get(), &KsImage::endAutoNoiseProfile, control,
                         &KsNoiseProfileParamControl::endProfile, Qt::QueuedConnection);
    }
    return {control, 0, 0, false};
}

Made makeCrop(KsParamSpec* param, QWidget* parent, const Context& context)
{
    auto* control = make<KsCropParamControl, KsCropParam>(param, parent);
    // The lock exists only inside the callback, so attaching is done there. The lambda captures
    // locals by reference and must be run before underReadLock returns; an empty underReadLock
    // would throw std::bad_function_call.
    context.underReadLock([&](KsReadLocker& lock) { control->attach(context.raster, context.viewer, lock); });
    return {control, 0, 0, true};
}

// For kinds that need only their visibility set. The spacing is returned for a hidden control too,
// so the panel has to allow for that.
template <class Control, class Param>
Made shown(KsParamSpec* param, QWidget* parent, int before, int after)
{
    Control* control = make<Control, Param>(param, parent);
    control->setVisible(!param->isHidden());
    return {control, before, after, false};
}

} // namespace

KsParamControlFactory::Made KsParamControlFactory::create(KsParamSpec* param, int previousType, QWidget* parent,
                                                          const Context& context)
{
    // Only integer and float rows use this: directly after an enum they get 8 pixels above,
    // otherwise 0. With previousType -1, for the first parameter, it is 0.
    const int afterEnum = previousType == KsParamSpec::EnumParam ? 8 : 0;
    switch (param->type()) {
    case KsParamSpec::BoolParam:
        return {make<KsBoolParamControl, KsBoolParam>(param, parent), 0, 4, false};
    case KsParamSpec::IntParam:
        return {make<KsIntParamControl, KsIntParam>(param, parent), afterEnum, 0, false};
    case KsParamSpec::FloatParam:
        return {make<KsFloatParamControl, KsFloatParam>(param, parent), afterEnum, 0, false};
    case KsParamSpec::EnumParam:
        return {make<KsEnumParamControl, KsEnumParam>(param, parent), 2, 6, false};
    case KsParamSpec::TextParam:
        return {makeText(param, parent), 0, 0, false};
    case KsParamSpec::ColorParam:
        return makeColor(param, parent, context);
    // The braces give the local control its own scope; without them later case labels would jump
    // past its initialization, which C++ rejects.
    case KsParamSpec::ColorListParam: {
        auto* control = make<KsColorListParamControl, KsColorListParam>(param, parent);
        // Takes the raster itself, whereas the single colour control gets the raster's source.
        control->setSampleContext(context.raster, context.viewer);
        return {control, 0, 0, true};
    }
    case KsParamSpec::NoiseProfileParam:
        return makeNoiseProfile(param, parent, context);
    case KsParamSpec::ColorMapParam:
        return {make<KsColorMapParamControl, KsColorMapParam>(param, parent), 0, 0, false};
    case KsParamSpec::PresetParam:
        return shown<KsPresetParamControl, KsPresetParam>(param, parent, 0, 4);
    case KsParamSpec::CropParam:
        return makeCrop(param, parent, context);
    case KsParamSpec::ModeParam:
        return shown<KsModeParamControl, KsModeParam>(param, parent, 0, 10);
    case KsParamSpec::DistortionParam: {
        auto* control = make<KsDistortionParamControl, KsDistortionParam>(param, parent);
        // Attached without a lock argument, unlike the crop control.
        control->attach(context.raster, context.viewer);
        return {control, 0, 0, true};
    }
    case KsParamSpec::ExposureParam:
        return {make<KsExposureParamControl, KsExposureParam>(param, parent), 2, 6, false};
    // Thrown before a control is made, so nothing is left on the parent.
    default:
        throw KsEx("KsFilterPanel:  Unknown param type");
    }
}
