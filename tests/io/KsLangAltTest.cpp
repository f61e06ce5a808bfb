/*
 * Checks which entry of a language list serves as its default text, and where a newly set default
 * goes.
 */
#include "io/KsLangAlt.h"

#include <gtest/gtest.h>

namespace {

KsLangAlt alt(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    KsLangAlt a;
    for (const auto& e : entries)
        a.append(QString::fromUtf8(e.first), QString::fromUtf8(e.second));
    return a;
}

} // namespace

TEST(KsLangAltTest, DefaultText)
{
    // The first of two x-default entries wins, even behind another language.
    EXPECT_EQ(alt({{"de", "A"}, {"x-default", "B"}, {"x-default", "C"}}).defaultText(), QStringLiteral("B"));
    EXPECT_EQ(alt({{"de", "A"}, {"fr", "B"}}).defaultText(), QStringLiteral("A"));
    EXPECT_EQ(alt({{"X-Default", "A"}, {"de", "B"}}).defaultText(), QStringLiteral("A"));
    // The tag is matched by exact case, so "X-Default" is passed over and the first entry serves.
    EXPECT_EQ(alt({{"de", "A"}, {"X-Default", "B"}}).defaultText(), QStringLiteral("A"));
    EXPECT_TRUE(KsLangAlt().defaultText().isNull());
}

TEST(KsLangAltTest, SetDefaultText)
{
    KsLangAlt a = alt({{"de", "A"}});
    a.setDefaultText(QStringLiteral("C"));
    // A missing default is inserted in front; an existing one is replaced in place.
    EXPECT_EQ(a, alt({{"x-default", "C"}, {"de", "A"}}));

    KsLangAlt b = alt({{"de", "A"}, {"x-default", "B"}});
    const KsLangAlt shared = b;
    b.setDefaultText(QStringLiteral("C"));
    EXPECT_EQ(b, alt({{"de", "A"}, {"x-default", "C"}}));
    EXPECT_EQ(shared.defaultText(), QStringLiteral("B"));
}
