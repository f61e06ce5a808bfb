#include "plugins/format/KsbFormatResources.h"

#include <cstdint>

namespace {

class Writer
{
public:
    void int8(uint8_t v) { m_bytes.append(char(v)); }
    void int16(int16_t v)
    {
        int8(uint8_t(v & 0xFF));
        int8(uint8_t((uint16_t(v) >> 8) & 0xFF));
    }
    void int32(int32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            int8(uint8_t((uint32_t(v) >> shift) & 0xFF));
    }
    // A four-character code, byte-reversed.
    void code(const char* c)
    {
        for (int i = 3; i >= 0; --i)
            int8(uint8_t(c[i]));
    }
    void raw(const QByteArray& bytes) { m_bytes.append(bytes); }
    // A length-prefixed string, padded to an even length.
    void pascal(const char* text)
    {
        const QByteArray t(text);
        int8(uint8_t(t.size()));
        raw(t);
        if (m_bytes.size() % 2 != 0)
            int8(0);
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// One property: vendor, key, id, the data's length and the data padded to
// a multiple of 4 bytes.
void property(Writer& w, const char* key, const QByteArray& data)
{
    w.code("8BIM");
    w.code(key);
    w.int32(0);
    w.int32(int32_t(data.size()));
    w.raw(data);
    for (int i = int(data.size()); i % 4 != 0; ++i)
        w.int8(0);
}

QByteArray int32Data(int32_t v)
{
    Writer w;
    w.int32(v);
    return w.bytes();
}

QByteArray codeData(const char* c)
{
    Writer w;
    w.code(c);
    return w.bytes();
}

// Of the host's mode order Bitmap, Grayscale, Indexed colour, RGB colour,
// CMYK colour, HSL, HSB, Multichannel, Duotone, Lab and the deep modes,
// from the first byte's top bit: Bitmap, Grayscale and RGB colour.
QByteArray modeData()
{
    return QByteArray("\xd0\x00\x00\x00", 4);
}

QByteArray channelLimits()
{
    Writer w;
    for (int16_t limit : {int16_t(1), int16_t(2), int16_t(2), int16_t(5)})
        w.int16(limit);
    return w.bytes();
}

// Can read (0x20), can write (0x10) and can write transparency (0x04).
QByteArray formatFlags()
{
    return QByteArray("\x34\x00\x00\x00", 4);
}

QByteArray entryName()
{
    QByteArray name("SvFormatMain");
    name.append(QByteArray(16 - name.size(), '\0'));
    return name;
}

QByteArray pluginName()
{
    Writer w;
    const QByteArray name("Sorvane");
    w.int8(uint8_t(name.size()));
    w.raw(name);
    return w.bytes();
}

QByteArray terminologyReference()
{
    Writer w;
    w.int32(0);
    w.code("gQdf");
    w.code("null");
    w.int16(int16_t(ksbFormatResourceId));
    w.raw(QByteArray("7-3f9a2c-b81e05-c4d7a9-e2036b-5d18f4"));
    w.int8(0);
    return w.bytes();
}

} // namespace

QByteArray ksbFormatPropertyList()
{
    Writer w;
    w.int16(1);
    w.int32(0);
    w.int32(10);
    property(w, "kind", codeData("8BIF"));
    property(w, "vers", int32Data(65536));
    property(w, "prty", int32Data(10000));
    property(w, "mode", modeData());
    property(w, "mxch", channelLimits());
    property(w, "fmtf", formatFlags());
    property(w, "wx86", entryName());
    property(w, "name", pluginName());
    property(w, "fftT", QByteArray(8, ' '));
    property(w, "hstm", terminologyReference());
    return w.bytes();
}

QByteArray ksbFormatTerminology()
{
    Writer w;
    w.int16(1);
    w.int8(1); // version 1.0
    w.int8(0);
    w.int16(0); // language
    w.int16(0); // script
    w.int16(1); // suites
    w.pascal("Ardenfield");
    w.pascal("Ardenfield Sorvane");
    w.code("gQdf");
    w.int16(1); // level
    w.int16(1); // version
    w.int16(0); // events
    w.int16(1); // classes
    w.pascal("Sorvane");
    w.code("gQdf");
    w.pascal("Sorvane file and format plugin");
    w.int16(2); // properties
    w.pascal("<Inheritance>");
    w.code("c@#^");
    w.code("Fmt ");
    w.pascal("parent class format");
    w.int16(0x1000);
    w.pascal("Settings");
    w.code("svWF");
    w.code("tdta");
    w.pascal("Settings");
    w.int16(0x1000);
    w.int16(0); // elements
    w.int16(0); // comparison operators
    w.int16(0); // enumerations
    return w.bytes();
}
