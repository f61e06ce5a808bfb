/*
 * Tests the format plug-in from three sides: the loaded module's exports, the bytes of its
 * property list and terminology, and its answers to host selectors. The selector tests go either
 * through the module's entry point, where the object survives between calls in the data slot, or
 * through a directly built object whose result can be read. The suffix list and the accepted flag
 * lie outside the object, so the order of calls within a test matters.
 */
#include "FormatTestSupport.h"

#include "PluginTestSupport.h"

#include "plugins/host/DirectCallPlugin.h"

#include "bridge/protocol/KsbSettings.h"
#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "plugins/format/KsbFormatPlugin.h"
#include "plugins/format/KsbFormatResources.h"

#include <QRegularExpression>

#include <cstring>

namespace {

template <class Tran>
Tran* as(const KsbTranPtr& tran)
{
    return dynamic_cast<Tran*>(tran.transaction());
}

std::shared_ptr<TestHostDocument> fileDocument(const QString& path)
{
    auto doc = std::make_shared<TestHostDocument>(8, 8, 16);
    doc->path = path;
    return doc;
}

uint32_t le32(const QByteArray& b, int at)
{
    // Going from the highest byte down makes this little-endian: the bytes 10 27 00 00 give
    // 0x2710, which is 10000.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

QByteArray reversed(const char* code)
{
    // Four-character codes stand in the list with their last character first, so "8BIF" is looked
    // for as "FIB8".
    const char bytes[4] = {code[3], code[2], code[1], code[0]};
    return QByteArray(bytes, 4);
}

using DirectPlugin = DirectCallPlugin<KsbFormatPlugin, &TestHost::formatRecord>;

} // namespace

TEST_F(FormatPluginTest, ModuleNeedsOnlyQtCoreAndTheRuntimesAndExportsTwoSymbols)
{
    ASSERT_TRUE(m_module.isLoaded());
    EXPECT_STREQ(m_module.properties()->entryPoint, "SvFormatMain");
    EXPECT_EQ(m_module.properties()->kind, uint32_t(KSH_KIND_FORMAT));
    expectModuleNeedsAndExports(formatPluginPath(), QStringList({QStringLiteral("SorvanePluginProperties"), QStringLiteral("SvFormatMain")}));
}

TEST_F(FormatPluginTest, PropertyListHoldsTheTenPropertiesInOrder)
{
    const QByteArray b = ksbFormatPropertyList();
    ASSERT_GE(b.size(), 10);
    // The last four of these bytes are the entry count, 10 in little-endian order.
    EXPECT_EQ(b.left(10), hexBytes("0100 00000000 0a000000"));
    struct Expected
    {
        const char* key;
        QByteArray data;
    };
    QByteArray entry("SvFormatMain");
    // The name's 12 characters and four zero bytes make 16, so this entry needs no padding.
    entry.append(QByteArray(4, '\0'));
    const std::vector<Expected> expected = {
        {"kind", reversed("8BIF")},
        {"vers", hexBytes("00000100")},
        {"prty", hexBytes("10270000")},
        {"mode", hexBytes("d0000000")},
        {"mxch", hexBytes("0100 0200 0200 0500")},
        {"fmtf", hexBytes("34000000")},
        {"wx86", entry},
        {"name", QByteArray("\x07Sorvane")},
        {"fftT", QByteArray(8, ' ')},
        {"hstm", QByteArray()},
    };
    int at = 10;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        // The 16 bytes are the entry's fixed head: signature, key, a zero and the data length.
        // Without this check a short list would be read past its end.
        ASSERT_LE(at + 16, b.size());
        EXPECT_EQ(b.mid(at, 4), reversed("8BIM"));
        EXPECT_EQ(b.mid(at + 4, 4), reversed(e.key));
        EXPECT_EQ(le32(b, at + 8), 0u);
        const int length = int(le32(b, at + 12));
        const QByteArray data = b.mid(at + 16, length);
        // Only "hstm" has no expected bytes; its data is checked by form, because it holds a
        // unique string.
        if (!e.data.isEmpty()) {
            EXPECT_EQ(data, e.data);
        } else {
            // Version, class, event, terminology id and the unique string.
            ASSERT_EQ(length, 4 + 4 + 4 + 2 + 37);
            EXPECT_EQ(data.mid(4, 4), reversed("gQdf"));
            EXPECT_EQ(data.mid(8, 4), reversed("null"));
            EXPECT_EQ(data.mid(12, 2), hexBytes("803e"));
            const QByteArray unique = data.mid(14, 36);
            // One digit and five groups of a dash and six digits make 1 + 5 * 7 = 36 characters;
            // the closing zero byte is the 37th.
            const QRegularExpression form(QStringLiteral("^[0-9a-f](-[0-9a-f]{6}){5}$"));
            EXPECT_TRUE(form.match(QString::fromLatin1(unique)).hasMatch()) << unique.toStdString();
            EXPECT_EQ(data.at(50), '\0');
        }
        // Data is padded to a multiple of four, but the length field leaves the padding out: a
        // length of 51 takes 52 bytes and moves on by 68.
        at += 16 + (length + 3) / 4 * 4;
    }
    // Ending exactly at the size shows that nothing follows the tenth entry.
    EXPECT_EQ(at, b.size());
    const QByteArray aete = ksbFormatTerminology();
    EXPECT_EQ(aete.left(8), hexBytes("0100 0100 0000 0000"));
    for (const char* text : {"Ardenfield Sorvane", "Sorvane file and format plugin", "<Inheritance>",
                             "parent class format", "Settings"})
        EXPECT_TRUE(aete.contains(text)) << text;
    EXPECT_TRUE(aete.contains(reversed("svWF") + reversed("tdta")));
    EXPECT_TRUE(aete.contains(reversed("c@#^") + reversed("Fmt ")));
}

TEST_F(FormatPluginTest, FilterFileAcceptsTheListedSuffixesReadAtEveryCall)
{
    struct Case
    {
        const char* path;
        int16_t result;
    };
    // Only the last suffix counts, in any letter case, and a dot in a folder name is not a suffix.
    const Case cases[] = {{"/photos/IMG.Cr2", 0}, {"/photos/IMG.NEF", 0},  {"/photos/IMG.cr2.jpg", -30501},
                          {"/photos/IMG", -30501}, {"/a.b/IMG", -30501}, {"/photos/IMG.tif", -30501}};
    for (const Case& c : cases) {
        TestHost host(fileDocument(QString::fromLatin1(c.path)));
        EXPECT_EQ(m_module.callFormat(host, kshFormatFilterFile), c.result) << c.path;
    }
    // A change made by another writer applies to the next call; an empty
    // entry accepts a file without a suffix.
    setPsFormatPluginFileExtensions({QStringLiteral("TIF"), QString()});
    for (const Case& c : {Case{"/photos/IMG.tif", 0}, Case{"/photos/IMG", 0}, Case{"/photos/IMG.cr2", -30501}}) {
        TestHost host(fileDocument(QString::fromLatin1(c.path)));
        EXPECT_EQ(m_module.callFormat(host, kshFormatFilterFile), c.result) << c.path;
    }
    TestHost host(fileDocument(QStringLiteral("/photos/IMG.tif")));
    EXPECT_EQ(m_module.callFormat(host, kshFormatFilterFile), 0);
    // The slot's value is kept to show below that neither handled nor refused selectors replace
    // the object.
    const intptr_t object = m_module.dataSlot();
    // Selectors without a handler of their own succeed and keep the object.
    for (int16_t selector : {4, 5, 8, 9, 12, 13, 16, 41})
        EXPECT_EQ(m_module.callFormat(host, selector), 0) << selector;
    EXPECT_EQ(m_module.callFormat(host, 18), 2);
    EXPECT_EQ(m_module.callFormat(host, -1), 2);
    EXPECT_EQ(m_module.dataSlot(), object);
    EXPECT_EQ(m_module.callFormat(host, kshFormatAbout), 0);
    ASSERT_EQ(host.messages().size(), 1);
    EXPECT_TRUE(host.messages().first().contains(QLatin1String("9.8.7"))) << host.messages().first().toStdString();
    // A value other than 0 is set first, so the 0 found afterwards must come from the call.
    host.formatRecord()->maxData = 12345;
    EXPECT_EQ(m_module.callFormat(host, kshFormatReadPrepare), 0);
    EXPECT_EQ(host.formatRecord()->maxData, 0);
}

TEST_F(FormatPluginTest, DispatchResultsOfTheObject)
{
    TestHost host(fileDocument(QStringLiteral("/photos/IMG.cr2")));
    DirectPlugin plugin(host, kshFormatFilterFile);
    EXPECT_TRUE(plugin.call(host, kshFormatFilterFile));
    EXPECT_EQ(plugin.result(), 0);
    EXPECT_TRUE(fileAccepted.load());
    EXPECT_EQ(plugin.imagePathname(), QStringLiteral("/photos/IMG.cr2"));
    EXPECT_TRUE(plugin.call(host, kshFormatSelector41));
    EXPECT_EQ(plugin.result(), 0);
    // call() joins setCall and dispatch, so false says that one of them refused; the result slot
    // is checked separately.
    EXPECT_FALSE(plugin.call(host, 18));
    EXPECT_EQ(plugin.result(), kshChunkRefused);
    {
        // A second object's destruction clears the accepted flag.
        DirectPlugin other(host, kshFormatAbout);
    }
    EXPECT_FALSE(fileAccepted.load());
}
