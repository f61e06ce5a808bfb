#pragma once

#include "numerics/KsXMP.h"
#include "params/KsSettingsGroup.h"
#include "raster/KsFieldBinding.h"
#include "raster/KsRaster.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// How a number read from a packet is brought into a field's range.
enum class KsFieldRange
{
    // Taken as it is.
    Any,
    // Brought to the nearer end.
    Clamp,
    // A value outside counts as absent.
    Reject,
};

// The rows of a table that an edit changed, a bit a row (tables have at
// most 64 rows).
using KsFieldMask = uint64_t;
constexpr KsFieldMask kKsEveryField = ~KsFieldMask(0);

// What a parameter's edit did to a record: whether a row is bound to the
// parameter, and the rows whose values it changed (the bound rows and what
// their edit hooks changed).
struct KsFieldEdit
{
    bool bound = false;
    KsFieldMask changed = 0;

    explicit operator bool() const { return bound; }
};

template <class S>
struct KsSettingsField;

// How a row whose value is no number (an array, a colour map, a colour, a
// rectangle, a profile) is reset, copied, compared, written, read and
// copied between packets, under the row's property name; and, where a
// parameter shows it, shown in it and taken from it. Every operation but
// the parameter's is required.
template <class S>
struct KsFieldCodec
{
    void (*reset)(S& record);
    void (*assign)(S& to, const S& from);
    bool (*same)(const S& a, const S& b);
    void (*write)(const char* ns, KsXMP& xmp, const S& record, const char* name);
    // True when the packet held a usable value.
    bool (*read)(const char* ns, const KsXMP& xmp, S& record, const char* name);
    // True when the source held the property.
    bool (*copy)(const char* sourceNs, const KsXMP& source, const char* destinationNs, KsXMP& destination,
                 const char* name);
    void (*show)(const S& record, KsParamSpec* param, KsParamTarget target, void* caller);
    // False when the parameter's value is not the row's to take.
    bool (*take)(const KsParamSpec* param, S& record);
};

// The copy of a codec whose value is stored as a text: the text under the
// name, when the source holds it.
inline bool ksCopyTextField(const char* sourceNs, const KsXMP& source, const char* destinationNs, KsXMP& destination,
                            const char* name)
{
    QString text;
    if (!source.getString(sourceNs, name, text))
        return false;
    destination.setString(destinationNs, name, text);
    return true;
}

// One persisted field of the settings record S of a stage: its member, its
// XMP property, the stage instance it belongs to (-1: every instance), its
// settings group (empty: written and copied with every group), the value of
// a new record and, for numbers, the range a read value is brought into,
// and the parameter it binds to, which the row may also make.
// Reals that are not finite always count as absent.
template <class S>
struct KsSettingsField
{
    enum Kind
    {
        Int,
        Real,
        Bool,
        Text,
        // A value of its own type, handled by the row's codec.
        Custom,
    };

    const char* xmpName;
    Kind kind;
    int32_t S::*intMember;
    float S::*realMember;
    bool S::*boolMember;
    QString S::*textMember;
    int32_t instance;
    KsSettingsGroups groups;
    double initial;
    double low;
    double high;
    KsFieldRange range;
    // The property's name in older packets, read and copied when the
    // current name is absent.
    const char* olderName;
    // What reading the field sets in motion besides the value.
    void (*onRead)(S& record);
    // The parameter that shows the field, by its name among the raster's
    // parameters (null: none shows it alone), with how the field's value
    // maps to the parameter's (null: as it is) and back.
    const char* paramName;
    double (*toParam)(double value);
    double (*fromParam)(double value);
    // What an edit of the parameter sets in motion once the value is
    // taken: given the record and the row's previous value, it returns the
    // other rows it changed.
    KsFieldMask (*onEdit)(S& record, double previous);
    // The codec of a Custom row (null for numbers and texts).
    const KsFieldCodec<S>* codec;
    // The parameter the row makes (kind None: the stage makes it).
    KsFieldParam param;

    constexpr KsSettingsField withOlderName(const char* name) const
    {
        KsSettingsField f = *this;
        f.olderName = name;
        return f;
    }
    constexpr KsSettingsField withHook(void (*hook)(S& record)) const
    {
        KsSettingsField f = *this;
        f.onRead = hook;
        return f;
    }

    constexpr KsSettingsField withParam(const char* name, double (*to)(double) = nullptr,
                                        double (*from)(double) = nullptr) const
    {
        KsSettingsField f = *this;
        f.paramName = name;
        f.toParam = to;
        f.fromParam = from;
        return f;
    }
    constexpr KsSettingsField withEditHook(KsFieldMask (*hook)(S& record, double previous)) const
    {
        KsSettingsField f = *this;
        f.onEdit = hook;
        return f;
    }
    // The row makes its parameter: an integer, real or switch of the
    // description.
    constexpr KsSettingsField making(KsFieldParam::Kind kind, const char* label, const char* help, double low = 0.0,
                                     double high = 0.0, double step = 1.0, double snap = -1.0,
                                     const char* format = nullptr) const
    {
        KsSettingsField f = *this;
        f.param = KsFieldParam{kind, label, help, low, high, step, snap, format};
        return f;
    }

    bool inInstance(int32_t wanted) const { return wanted < 0 || instance < 0 || instance == wanted; }
    bool inGroups(KsSettingsGroups wanted) const { return groups.isEmpty() || wanted.orAll().intersects(groups); }
};

// A parameter that shows a field with the opposite sign.
constexpr double ksNegated(double value) { return -value; }

// The rows, one factory a member type.
template <class S>
constexpr KsSettingsField<S> ksField(const char* name, int32_t S::*member, int32_t instance, KsSettingsGroups groups,
                                     int32_t initial, KsFieldRange range = KsFieldRange::Any, int32_t low = 0,
                                     int32_t high = 0)
{
    return {name, KsSettingsField<S>::Int, member, nullptr, nullptr, nullptr, instance, groups,
            double(initial), double(low), double(high), range, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, KsFieldParam{}};
}

template <class S>
constexpr KsSettingsField<S> ksField(const char* name, float S::*member, int32_t instance, KsSettingsGroups groups,
                                     float initial, KsFieldRange range = KsFieldRange::Any, float low = 0.0f,
                                     float high = 0.0f)
{
    return {name, KsSettingsField<S>::Real, nullptr, member, nullptr, nullptr, instance, groups,
            double(initial), double(low), double(high), range, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, KsFieldParam{}};
}

template <class S>
constexpr KsSettingsField<S> ksField(const char* name, bool S::*member, int32_t instance, KsSettingsGroups groups,
                                     bool initial)
{
    return {name, KsSettingsField<S>::Bool, nullptr, nullptr, member, nullptr, instance, groups,
            initial ? 1.0 : 0.0, 0.0, 0.0, KsFieldRange::Any, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, KsFieldParam{}};
}

template <class S>
constexpr KsSettingsField<S> ksField(const char* name, QString S::*member, int32_t instance, KsSettingsGroups groups)
{
    return {name, KsSettingsField<S>::Text, nullptr, nullptr, nullptr, member, instance, groups,
            0.0, 0.0, 0.0, KsFieldRange::Any, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, KsFieldParam{}};
}

// A row of its own type, handled by the codec.
template <class S>
constexpr KsSettingsField<S> ksField(const char* name, const KsFieldCodec<S>* codec, int32_t instance,
                                     KsSettingsGroups groups)
{
    return {name, KsSettingsField<S>::Custom, nullptr, nullptr, nullptr, nullptr, instance, groups,
            0.0, 0.0, 0.0, KsFieldRange::Any, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, codec, KsFieldParam{}};
}

// What a settings record does with its table: every operation walks the
// rows of the instance asked for (negative: all instances).
template <class S, size_t N>
struct KsSettingsFields
{
    const KsSettingsField<S> (&rows)[N];

    // The values of a new record.
    void reset(S& record) const
    {
        for (const KsSettingsField<S>& f : rows) {
            switch (f.kind) {
            case KsSettingsField<S>::Int:
                record.*f.intMember = int32_t(f.initial);
                break;
            case KsSettingsField<S>::Real:
                record.*f.realMember = float(f.initial);
                break;
            case KsSettingsField<S>::Bool:
                record.*f.boolMember = f.initial != 0.0;
                break;
            case KsSettingsField<S>::Text:
                (record.*f.textMember).clear();
                break;
            case KsSettingsField<S>::Custom:
                f.codec->reset(record);
                break;
            }
        }
    }

    void assign(S& to, const S& from, int32_t instance) const
    {
        for (const KsSettingsField<S>& f : rows) {
            if (!f.inInstance(instance))
                continue;
            switch (f.kind) {
            case KsSettingsField<S>::Int:
                to.*f.intMember = from.*f.intMember;
                break;
            case KsSettingsField<S>::Real:
                to.*f.realMember = from.*f.realMember;
                break;
            case KsSettingsField<S>::Bool:
                to.*f.boolMember = from.*f.boolMember;
                break;
            case KsSettingsField<S>::Text:
                to.*f.textMember = from.*f.textMember;
                break;
            case KsSettingsField<S>::Custom:
                f.codec->assign(to, from);
                break;
            }
        }
    }

    bool same(const S& a, const S& b, int32_t instance) const
    {
        for (const KsSettingsField<S>& f : rows) {
            if (!f.inInstance(instance))
                continue;
            bool equal = true;
            switch (f.kind) {
            case KsSettingsField<S>::Int:
                equal = a.*f.intMember == b.*f.intMember;
                break;
            case KsSettingsField<S>::Real:
                equal = a.*f.realMember == b.*f.realMember;
                break;
            case KsSettingsField<S>::Bool:
                equal = a.*f.boolMember == b.*f.boolMember;
                break;
            case KsSettingsField<S>::Text:
                equal = a.*f.textMember == b.*f.textMember;
                break;
            case KsSettingsField<S>::Custom:
                equal = f.codec->same(a, b);
                break;
            }
            if (!equal)
                return false;
        }
        return true;
    }

    // The rows of the instance whose group is in the set (empty: all).
    void write(const char* ns, KsXMP& xmp, const S& record, int32_t instance, KsSettingsGroups groups) const
    {
        for (const KsSettingsField<S>& f : rows) {
            if (!f.inInstance(instance) || !f.inGroups(groups))
                continue;
            switch (f.kind) {
            case KsSettingsField<S>::Int:
                xmp.setInt(ns, f.xmpName, record.*f.intMember);
                break;
            case KsSettingsField<S>::Real:
                xmp.setFloat(ns, f.xmpName, record.*f.realMember);
                break;
            case KsSettingsField<S>::Bool:
                xmp.setBool(ns, f.xmpName, record.*f.boolMember);
                break;
            case KsSettingsField<S>::Text:
                xmp.setString(ns, f.xmpName, record.*f.textMember);
                break;
            case KsSettingsField<S>::Custom:
                f.codec->write(ns, xmp, record, f.xmpName);
                break;
            }
        }
    }

    // Every row of the instance (and of the groups, when given) that the
    // packet holds; absent rows keep their values.
    void read(const char* ns, const KsXMP& xmp, S& record, int32_t instance,
              KsSettingsGroups only = KsSettingsGroups()) const
    {
        for (const KsSettingsField<S>& f : rows) {
            if (!f.inInstance(instance) || !f.inGroups(only))
                continue;
            const bool read = readRow(f, f.xmpName, ns, xmp, record)
                              || (f.olderName && readRow(f, f.olderName, ns, xmp, record));
            if (read && f.onRead)
                f.onRead(record);
        }
    }

    // Of the rows of the instance whose group is in the set (empty: all),
    // those the source holds, with their types.
    void copy(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
              const char* destinationNs, KsXMP& destination) const
    {
        for (const KsSettingsField<S>& f : rows) {
            if (!f.inInstance(instance) || !f.inGroups(groups))
                continue;
            if (!copyRow(f, f.xmpName, sourceNs, source, destinationNs, destination) && f.olderName)
                copyRow(f, f.olderName, sourceNs, source, destinationNs, destination);
        }
    }

    // The bound rows of the instance (and of the mask) shown in their
    // parameters' values, defaults or alternate defaults (a change
    // signalled as the caller's).
    void toParams(const S& record, const QList<KsParamSet*>& sets, int32_t instance, KsParamTarget target,
                  void* caller, KsFieldMask only = kKsEveryField) const
    {
        for (size_t i = 0; i < N; ++i) {
            const KsSettingsField<S>& f = rows[i];
            if (!f.paramName || !f.inInstance(instance) || !(only & bit(i)))
                continue;
            KsParamSpec* param = ksFindParam(sets, f.paramName);
            if (!param)
                continue;
            if (f.kind == KsSettingsField<S>::Custom) {
                if (f.codec->show)
                    f.codec->show(record, param, target, caller);
                continue;
            }
            double v = number(f, record);
            if (f.toParam)
                v = f.toParam(v);
            ksSetParamNumber(param, v, target, caller);
        }
    }

    // The rows bound to the parameter take its value first, brought into
    // the row's range (a rejecting row keeps its value); then their edit
    // hooks run with the previous value. The edit names the rows taken and
    // those the hooks changed.
    KsFieldEdit fromParam(const KsParamSpec* param, S& record) const
    {
        KsFieldEdit edit;
        for (size_t i = 0; i < N; ++i) {
            const KsSettingsField<S>& f = rows[i];
            if (!f.paramName || !ksParamNamed(param, f.paramName))
                continue;
            const double previous = f.kind == KsSettingsField<S>::Custom ? 0.0 : number(f, record);
            const Taken taken = take(f, param, record);
            if (taken == Taken::No)
                continue;
            edit.bound = true;
            edit.changed |= bit(i);
            if (taken == Taken::Yes && f.onEdit)
                edit.changed |= f.onEdit(record, previous);
        }
        return edit;
    }

    // The bit of the row of the property (0: none).
    KsFieldMask maskOf(const char* xmpName) const
    {
        for (size_t i = 0; i < N; ++i)
            if (qstrcmp(rows[i].xmpName, xmpName) == 0)
                return bit(i);
        return 0;
    }

    // The parameter that the row bound to the name makes; null when no row
    // makes it.
    template <class P>
    P* makeParam(const char* paramName, const char* context) const
    {
        for (const KsSettingsField<S>& f : rows)
            if (f.paramName && f.param.kind != KsFieldParam::None && qstrcmp(f.paramName, paramName) == 0)
                return static_cast<P*>(ksMakeFieldParam(f.paramName, f.param, context));
        return nullptr;
    }

    const KsSettingsField<S>* find(const char* xmpName) const
    {
        for (const KsSettingsField<S>& f : rows)
            if (qstrcmp(f.xmpName, xmpName) == 0)
                return &f;
        return nullptr;
    }

private:
    static constexpr KsFieldMask bit(size_t i) { return KsFieldMask(1) << i; }

    enum class Taken
    {
        // The parameter holds no value for the row.
        No,
        // The row's range refused the value: the row keeps its own, which
        // the parameter is to show again.
        Refused,
        Yes,
    };

    // The parameter's value in the row.
    static Taken take(const KsSettingsField<S>& f, const KsParamSpec* param, S& record)
    {
        if (f.kind == KsSettingsField<S>::Custom)
            return f.codec->take && f.codec->take(param, record) ? Taken::Yes : Taken::No;
        double v = 0.0;
        if (!ksParamNumber(param, v))
            return Taken::No;
        if (f.fromParam)
            v = f.fromParam(v);
        if (!ranged(f, v))
            return Taken::Refused;
        setNumber(f, record, v);
        return Taken::Yes;
    }

    static double number(const KsSettingsField<S>& f, const S& record)
    {
        switch (f.kind) {
        case KsSettingsField<S>::Int:
            return record.*f.intMember;
        case KsSettingsField<S>::Real:
            return record.*f.realMember;
        case KsSettingsField<S>::Bool:
            return record.*f.boolMember ? 1.0 : 0.0;
        case KsSettingsField<S>::Text:
        case KsSettingsField<S>::Custom:
            break;
        }
        return 0.0;
    }
    static void setNumber(const KsSettingsField<S>& f, S& record, double v)
    {
        switch (f.kind) {
        case KsSettingsField<S>::Int:
            record.*f.intMember = int32_t(v);
            break;
        case KsSettingsField<S>::Real:
            record.*f.realMember = float(v);
            break;
        case KsSettingsField<S>::Bool:
            record.*f.boolMember = v != 0.0;
            break;
        case KsSettingsField<S>::Text:
        case KsSettingsField<S>::Custom:
            break;
        }
    }

    static bool ranged(const KsSettingsField<S>& f, double& v)
    {
        switch (f.range) {
        case KsFieldRange::Any:
            return true;
        case KsFieldRange::Clamp:
            v = std::clamp(v, f.low, f.high);
            return true;
        case KsFieldRange::Reject:
            return v >= f.low && v <= f.high;
        }
        return true;
    }

    // True when the packet held a usable value under the name.
    static bool readRow(const KsSettingsField<S>& f, const char* name, const char* ns, const KsXMP& xmp, S& record)
    {
        switch (f.kind) {
        case KsSettingsField<S>::Int: {
            int v = 0;
            if (!xmp.getInt(ns, name, v))
                return false;
            double d = double(v);
            if (!ranged(f, d))
                return false;
            record.*f.intMember = int32_t(d);
            return true;
        }
        case KsSettingsField<S>::Real: {
            double v = 0.0;
            if (!xmp.getFloat(ns, name, v) || !std::isfinite(v) || !ranged(f, v) || !std::isfinite(float(v)))
                return false;
            record.*f.realMember = float(v);
            return true;
        }
        case KsSettingsField<S>::Bool:
            return xmp.getBool(ns, name, record.*f.boolMember);
        case KsSettingsField<S>::Text:
            return xmp.getString(ns, name, record.*f.textMember);
        case KsSettingsField<S>::Custom:
            return f.codec->read(ns, xmp, record, name);
        }
        return false;
    }

    // Copied under the field's current name; false when the source lacks
    // the name.
    static bool copyRow(const KsSettingsField<S>& f, const char* name, const char* sourceNs, const KsXMP& source,
                        const char* destinationNs, KsXMP& destination)
    {
        switch (f.kind) {
        case KsSettingsField<S>::Int: {
            int v = 0;
            if (!source.getInt(sourceNs, name, v))
                return false;
            destination.setInt(destinationNs, f.xmpName, v);
            return true;
        }
        case KsSettingsField<S>::Real: {
            double v = 0.0;
            if (!source.getFloat(sourceNs, name, v))
                return false;
            destination.setFloat(destinationNs, f.xmpName, v);
            return true;
        }
        case KsSettingsField<S>::Bool: {
            bool v = false;
            if (!source.getBool(sourceNs, name, v))
                return false;
            destination.setBool(destinationNs, f.xmpName, v);
            return true;
        }
        case KsSettingsField<S>::Text: {
            QString v;
            if (!source.getString(sourceNs, name, v))
                return false;
            destination.setString(destinationNs, f.xmpName, v);
            return true;
        }
        case KsSettingsField<S>::Custom:
            return f.codec->copy(sourceNs, source, destinationNs, destination, name);
        }
        return false;
    }
};

template <class S, size_t N>
constexpr KsSettingsFields<S, N> ksSettingsFields(const KsSettingsField<S> (&rows)[N])
{
    return {rows};
}

// The base of a settings record S described by a field table: S gives
// its rows with a static fields(), and the base walks them for assign,
// equality, the XMP read and write and the group copy. A record overrides
// these only for its true special cases, and calls the base for the rest.
template <class S>
class KsFieldSettings : public KsRaster::SettingsBase
{
public:
    void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override
    {
        (void)locker;
        const auto* source = dynamic_cast<const S*>(&other);
        if (source && source != this)
            S::fields().assign(self(), *source, instance);
    }
    void writeXmp(const char* ns, KsXMP& xmp, int32_t instance, KsSettingsGroups groups,
                  KsMutexLocker& locker) override
    {
        (void)locker;
        S::fields().write(ns, xmp, self(), instance, groups);
    }
    void readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker) override
    {
        (void)locker;
        S::fields().read(ns, xmp, self(), instance);
    }
    // The bound fields of the instance (negative: all) and of the mask
    // shown in the parameters of the sets.
    void toParams(const QList<KsParamSet*>& sets, int32_t instance, KsParamTarget target, void* caller,
                  KsFieldMask only = kKsEveryField) const
    {
        S::fields().toParams(self(), sets, instance, target, caller, only);
    }
    // The fields bound to the parameter take its value, and their edit
    // hooks run.
    KsFieldEdit fromParam(const KsParamSpec* param) { return S::fields().fromParam(param, self()); }
    // The fields of the instance (negative: all) equal.
    bool sameAs(const S& other, int32_t instance) const { return S::fields().same(self(), other, instance); }
    // Of the fields of the instance and groups, those the source holds.
    static void copyGroups(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                           const char* destinationNs, KsXMP& destination)
    {
        S::fields().copy(sourceNs, source, instance, groups, destinationNs, destination);
    }

protected:
    // The values of a new record; the record's constructor calls it.
    void resetFields() { S::fields().reset(self()); }

private:
    S& self() { return static_cast<S&>(*this); }
    const S& self() const { return static_cast<const S&>(*this); }
};
