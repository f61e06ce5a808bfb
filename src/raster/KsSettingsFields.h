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

// One persisted field of the settings record S of a stage: its member, its
// XMP property, the stage instance it belongs to (-1: every instance), its
// settings group (empty: written and copied with every group), the value of
// a new record and, for numbers, the range a read value is brought into,
// and the parameter it binds to.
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
    // What a change of the parameter sets in motion besides the value.
    void (*onParam)(S& record);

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
    constexpr KsSettingsField withParamHook(void (*hook)(S& record)) const
    {
        KsSettingsField f = *this;
        f.onParam = hook;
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
    return {name, KsSettingsField<S>::Int, member, nullptr, nullptr, nullptr, instance, groups, double(initial),
            double(low), double(high), range, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

template <class S>
constexpr KsSettingsField<S> ksField(const char* name, float S::*member, int32_t instance, KsSettingsGroups groups,
                                     float initial, KsFieldRange range = KsFieldRange::Any, float low = 0.0f,
                                     float high = 0.0f)
{
    return {name, KsSettingsField<S>::Real, nullptr, member, nullptr, nullptr, instance, groups, double(initial),
            double(low), double(high), range, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

template <class S>
constexpr KsSettingsField<S> ksField(const char* name, bool S::*member, int32_t instance, KsSettingsGroups groups,
                                     bool initial)
{
    return {name, KsSettingsField<S>::Bool, nullptr, nullptr, member, nullptr, instance, groups, initial ? 1.0 : 0.0,
            0.0, 0.0, KsFieldRange::Any, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

template <class S>
constexpr KsSettingsField<S> ksField(const char* name, QString S::*member, int32_t instance, KsSettingsGroups groups)
{
    return {name,    KsSettingsField<S>::Text, nullptr, nullptr, nullptr, member, instance, groups, 0.0, 0.0, 0.0,
            KsFieldRange::Any, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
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

    // The bound rows of the instance shown in their parameters' values,
    // defaults or alternate defaults (a change signalled as the caller's).
    void toParams(const S& record, const QList<KsParamSet*>& sets, int32_t instance, KsParamTarget target,
                  void* caller) const
    {
        for (const KsSettingsField<S>& f : rows) {
            if (!f.paramName || !f.inInstance(instance))
                continue;
            KsParamSpec* param = ksFindParam(sets, f.paramName);
            if (!param)
                continue;
            double v = number(f, record);
            if (f.toParam)
                v = f.toParam(v);
            ksSetParamNumber(param, v, target, caller);
        }
    }

    // The rows bound to the parameter take its value, brought into the
    // row's range (a rejecting row keeps its value), and their change
    // hooks run; false when no row is bound to it.
    bool fromParam(const KsParamSpec* param, S& record) const
    {
        bool bound = false;
        for (const KsSettingsField<S>& f : rows) {
            double v = 0.0;
            if (!f.paramName || !ksParamNamed(param, f.paramName) || !ksParamNumber(param, v))
                continue;
            bound = true;
            if (f.fromParam)
                v = f.fromParam(v);
            if (!ranged(f, v))
                continue;
            setNumber(f, record, v);
            if (f.onParam)
                f.onParam(record);
        }
        return bound;
    }

    const KsSettingsField<S>* find(const char* xmpName) const
    {
        for (const KsSettingsField<S>& f : rows)
            if (qstrcmp(f.xmpName, xmpName) == 0)
                return &f;
        return nullptr;
    }

private:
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
    // The bound fields of the instance (negative: all) shown in the
    // parameters of the sets.
    void toParams(const QList<KsParamSet*>& sets, int32_t instance, KsParamTarget target, void* caller) const
    {
        S::fields().toParams(self(), sets, instance, target, caller);
    }
    // The fields bound to the parameter take its value; false when none is.
    bool fromParam(const KsParamSpec* param) { return S::fields().fromParam(param, self()); }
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
