#pragma once

#include "params/KsParamSpec.h"

#include <memory>

class KsColorMap;
class KsColorMapConfig;

// Value, default and alternate default colour maps of a colour-map
// section, with the configuration of its editor. The map and configuration
// types belong to the camera profiles above this layer, so the parameter
// stores them type-erased and its accessors are typed where they are used.
// A map type offers id() (its identity), count() (its records) and
// record(i), whose assignValues(other) takes another record's values.
class KsColorMapParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsColorMapParam();

    template <class Map = KsColorMap>
    const Map* value() const { return static_cast<const Map*>(m_value.get()); }
    template <class Map = KsColorMap>
    const Map* defaultValue() const { return static_cast<const Map*>(m_default.get()); }
    template <class Map = KsColorMap>
    const Map* altDefault() const { return static_cast<const Map*>(m_altDefault.get()); }

    // Stores the map when its identity differs from the value's, also
    // replacing default and alternate default where their record counts
    // differ from the new map's, and signals the change.
    template <class Map = KsColorMap>
    void setValue(const Map& map, void* caller)
    {
        const Map* old = value<Map>();
        if (old && old->id() == map.id())
            return;
        std::shared_ptr<const void> copy = std::make_shared<const Map>(map);
        const Map* def = defaultValue<Map>();
        const bool replaceDefault = !def || def->count() != map.count();
        const Map* alt = altDefault<Map>();
        const bool replaceAlt = !alt || alt->count() != map.count();
        storeValue(copy, replaceDefault, replaceAlt, caller);
    }
    template <class Map = KsColorMap>
    void setDefault(const Map& map) { storeDefault(std::make_shared<const Map>(map), false); }
    template <class Map = KsColorMap>
    void setAltDefault(const Map& map) { storeDefault(std::make_shared<const Map>(map), true); }

    // Give one record of the value, the default or the alternate default
    // the values of another record (its assignValues), which renews that
    // map's identity; the value's change is signalled with the caller. An
    // index outside the map, or a map not yet set, changes nothing.
    template <class Map = KsColorMap, class Record>
    void setValueRecord(int index, const Record& record, void* caller)
    {
        if (std::shared_ptr<const void> copy = withRecord(value<Map>(), index, record))
            storeValue(copy, false, false, caller);
    }
    template <class Map = KsColorMap, class Record>
    void setDefaultRecord(int index, const Record& record, void* caller)
    {
        (void)caller;
        if (std::shared_ptr<const void> copy = withRecord(defaultValue<Map>(), index, record))
            storeDefault(copy, false);
    }
    template <class Map = KsColorMap, class Record>
    void setAltDefaultRecord(int index, const Record& record, void* caller)
    {
        (void)caller;
        if (std::shared_ptr<const void> copy = withRecord(altDefault<Map>(), index, record))
            storeDefault(copy, true);
    }

    template <class Config = KsColorMapConfig>
    const Config* spec() const { return static_cast<const Config*>(m_spec.get()); }
    template <class Config = KsColorMapConfig>
    void setSpec(const Config& config) { m_spec = std::make_shared<const Config>(config); }

private:
    template <class Map, class Record>
    static std::shared_ptr<const void> withRecord(const Map* map, int index, const Record& record)
    {
        if (!map || index < 0 || index >= map->count())
            return nullptr;
        auto copy = std::make_shared<Map>(*map);
        copy->record(index).assignValues(record);
        return copy;
    }

    void storeValue(std::shared_ptr<const void> map, bool replaceDefault, bool replaceAlt, void* caller);
    void storeDefault(std::shared_ptr<const void> map, bool alternate);

    std::shared_ptr<const void> m_value;
    std::shared_ptr<const void> m_default;
    std::shared_ptr<const void> m_altDefault;
    std::shared_ptr<const void> m_spec;
};
