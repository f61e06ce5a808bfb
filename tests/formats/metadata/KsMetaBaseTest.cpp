/*
 * Exercises the operations a schema performs over its whole list of items: assigning, stamping,
 * changing states, resetting priorities and merging. Two real schemas supply the items, and a
 * small local one stands in for a foreign type. Stamps and states are set up first, because they
 * decide which side of a merge wins.
 */
#include "formats/metadata/KsMeta_aux.h"
#include "formats/metadata/KsMeta_tiff.h"

#include "core/KsEx.h"

#include <gtest/gtest.h>

namespace {

// A schema of another name, for the refused assignment.
class OtherSchema : public KsMetaBase
{
public:
    // Value is already constructed when the constructor body runs, so its address can be
    // registered; the base class reaches items through this list.
    OtherSchema() : KsMetaBase(QStringLiteral("exif")) { addItem(&Value); }
    void readXmp(const KsXMP&, int) override {}
    void writeXmp(KsXMP&) override {}
    KsItem<int> Value;
};

const QDateTime kOld(QDate(2021, 3, 1), QTime(8, 0, 0));
const QDateTime kNew(QDate(2021, 3, 1), QTime(8, 0, 1));

} // namespace

TEST(KsMetaBaseTest, AssignCopiesEveryItem)
{
    KsMeta_tiff source;
    source.Make.set(QStringLiteral("Canon"), 2);
    source.Orientation.set(KsMeta_tiff::OrientationEnum(6), 3);
    source.setStamp(kOld);
    source.Model.setState(KsItemBase::Cleared);
    KsMeta_tiff target;
    target.assign(source);
    EXPECT_EQ(target.stamp(), kOld);
    EXPECT_EQ(target.Make.value, QStringLiteral("Canon"));
    EXPECT_EQ(target.Make.priority(), 2);
    EXPECT_EQ(target.Orientation.priority(), 3);
    EXPECT_EQ(target.Model.state(), KsItemBase::Cleared);
    // ImageWidth was never stored, yet it carries the stamp: setStamp reaches the items, and
    // assign copies unset ones too.
    EXPECT_EQ(target.ImageWidth.stamp(), kOld);

    OtherSchema other;
    other.Value.set(1, 1);
    try {
        // The refusal must come before any item is copied, as the name and Make are compared with
        // their old values below.
        target.assign(other);
        ADD_FAILURE() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("KsMetaBase::assign: Incompatible types"));
    }
    EXPECT_EQ(target.name(), QStringLiteral("tiff"));
    EXPECT_EQ(target.Make.value, QStringLiteral("Canon"));
}

TEST(KsMetaBaseTest, StatesAndPriorities)
{
    KsMeta_aux aux;
    aux.Lens.set(QStringLiteral("lens"), 2);
    aux.Firmware.setState(KsItemBase::Cleared);
    aux.markUnsetCleared();
    EXPECT_EQ(aux.Lens.state(), KsItemBase::Set);
    EXPECT_EQ(aux.Firmware.state(), KsItemBase::Cleared);
    EXPECT_EQ(aux.LensInfo.state(), KsItemBase::Cleared);
    // States and priorities go back, but the values stay, as the check on Lens shows.
    aux.markAllNeverSet();
    aux.resetPriorities();
    for (int i = 0; i < aux.itemCount(); ++i) {
        EXPECT_EQ(aux.item(i)->state(), KsItemBase::NeverSet);
        EXPECT_EQ(aux.item(i)->priority(), 0);
    }
    EXPECT_EQ(aux.Lens.value, QStringLiteral("lens"));
    aux.markUnsetCleared();
    EXPECT_EQ(aux.Lens.state(), KsItemBase::Cleared);
    // Fixed counts: registering or dropping an item in these schemas means changing the number
    // here.
    EXPECT_EQ(aux.itemCount(), 25);
    EXPECT_EQ(KsMeta_tiff().itemCount(), 30);
    EXPECT_TRUE(OtherSchema().reportRows().isEmpty());
}

// An older sidecar fills only what the file never set.
TEST(KsMetaBaseTest, MergeByStamp)
{
    // Four cases in one merge: Make is set and newer, Model is cleared and newer, and both hold.
    // ImageWidth and Orientation were never set, so they take the sidecar's value and its cleared
    // state.
    KsMeta_tiff image;
    image.Make.set(QStringLiteral("Canon"), 1);
    image.Model.setState(KsItemBase::Cleared);
    image.setStamp(kNew);
    KsMeta_tiff sidecar;
    sidecar.Make.set(QStringLiteral("Nikon"), 0);
    sidecar.Model.set(QStringLiteral("D90"), 0);
    sidecar.ImageWidth.set(4000, 0);
    sidecar.Orientation.setState(KsItemBase::Cleared);
    sidecar.setStamp(kOld);
    image.mergeFrom(sidecar);
    EXPECT_EQ(image.Make.value, QStringLiteral("Canon"));
    EXPECT_EQ(image.Model.state(), KsItemBase::Cleared);
    EXPECT_EQ(image.ImageWidth.value, 4000);
    // A merged item takes the sidecar's stamp, while the schema keeps its own.
    EXPECT_EQ(image.ImageWidth.stamp(), kOld);
    EXPECT_EQ(image.Orientation.state(), KsItemBase::Cleared);
    EXPECT_EQ(image.stamp(), kNew);

    // With equal stamps the sidecar wins, although its priority 0 is below the image's 1.
    sidecar.setStamp(kNew);
    image.mergeFrom(sidecar);
    EXPECT_EQ(image.Make.value, QStringLiteral("Nikon"));
    EXPECT_EQ(image.Model.value, QStringLiteral("D90"));
}
