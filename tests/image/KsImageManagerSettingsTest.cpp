#include "ImageStackFixture.h"

#include "formats/metadata/KsXmpFiles.h"
#include "image/manager/KsBrowserHook.h"
#include "image/manager/KsImageManager.h"
#include "image/manager/KsSettingsChooser.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"
#include "widgets/WidgetTestApp.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <memory>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool boolIn(const KsXMP& packet, const char* name)
{
    bool value = false;
    return packet.getBool(kXmpNsSv, name, value) && value;
}

// What a box saw while it was up: its text, and whether a progress
// dialog was showing with its Cancel button.
struct BoxSeen
{
    QString message;
    bool progressShown = false;
    bool cancellable = false;
};

class KsImageManagerSettingsTest : public ImageStackTest
{
protected:
    static void SetUpTestSuite() { widgetTestApp(); }

    void SetUp() override
    {
        ImageStackTest::SetUp();
        manager = std::make_unique<KsImageManager>();
        ksSetSettingsChooser(KsSettingsChooser{
            [this](const QString& title, const KsImageRef&, const QString& group) {
                asked << title + QLatin1Char('|') + group;
                return nextMask;
            },
            [this](const QString& title, const KsMetadata&, const QString& group) {
                asked << title + QLatin1Char('|') + group;
                return nextMask;
            }});
        KsBrowserHook hook;
        hook.removeProperties = [this](const QString& path) { removed << QFileInfo(path).fileName(); };
        ksSetBrowserHook(hook);
        scope = std::make_unique<ModalAnswerScope>([this](QDialog* dialog) {
            boxes << seeBox(dialog);
            return answer;
        });
    }

    void TearDown() override
    {
        ksSetSettingsChooser(KsSettingsChooser());
        ksSetBrowserHook(KsBrowserHook());
        manager.reset();
        scope.reset();
        ImageStackTest::TearDown();
    }

    // Every box is answered with the answer (0 OK, 2 Cancel) and recorded.
    BoxSeen seeBox(QDialog* dialog)
    {
        BoxSeen seen;
        if (auto* box = qobject_cast<KsMessageBox*>(dialog))
            seen.message = box->message();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* status = qobject_cast<KsStatusDlg*>(w);
            if (status && status->isVisible()) {
                seen.progressShown = true;
                seen.cancellable = status->cancelButton()->isVisible();
                if (cancelProgress)
                    status->cancelButtonClicked();
            }
        }
        return seen;
    }

    QString cr2(const QString& name)
    {
        return cr2File(name);
    }

    static QString sidecarOf(const QString& path)
    {
        const QFileInfo info(path);
        return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".xmp");
    }

    static bool sidecarHasSharpening(const QString& path)
    {
        KsXMP sidecar;
        sidecar.readFile(sidecarOf(path));
        return boolIn(sidecar, "Sharpening");
    }

    // The clipboard filled from an open raw image with sharpening on.
    void copyRawSharpening()
    {
        manager->openImage(KsImageProxy::forPath(rawFile(), 0), nullptr);
        const KsImageRef image = manager->activeImage();
        ASSERT_TRUE(image);
        switchOn(image.get(), {"Sharpening"});
        nextMask = 0x800;
        manager->copySettings(image);
    }

    std::unique_ptr<KsImageManager> manager;
    uint32_t nextMask = 0;
    QStringList asked;
    QList<BoxSeen> boxes;
    QStringList removed;
    int answer = 0;
    bool cancelProgress = false;
    std::unique_ptr<ModalAnswerScope> scope;
};

} // namespace

TEST_F(KsImageManagerSettingsTest, EachCopyReplacesTheClipboardAndCancelKeepsIt)
{
    manager->openImage(KsImageProxy::forPath(rawFile(), 0), nullptr);
    const KsImageRef image = manager->activeImage();
    ASSERT_TRUE(image);
    switchOn(image.get(), {"Sharpening", "ToneAndContrast"});

    manager->copySettings(image);
    EXPECT_EQ(asked, QStringList{"Choose settings to copy|settings_copy_dlg"});
    EXPECT_FALSE(manager->haveCopiedSettings());

    nextMask = 0x800;
    manager->copySettings(image);
    ASSERT_TRUE(manager->haveCopiedSettings());
    EXPECT_TRUE(boolIn(manager->settingsClipboard(), "Sharpening"));
    EXPECT_TRUE(boolIn(manager->settingsClipboard(), "HaveSettingsForRaw"));
    const QByteArray first = manager->settingsClipboard().namespaceDigest(kXmpNsSv);

    nextMask = 0;
    manager->copySettings(image);
    EXPECT_EQ(manager->settingsClipboard().namespaceDigest(kXmpNsSv), first);

    // A second copy of other groups leaves nothing of the first.
    nextMask = 0x40;
    manager->copySettingsFromFile(jpegFile());
    EXPECT_TRUE(manager->haveCopiedSettings());
    EXPECT_FALSE(manager->settingsClipboard().hasProperty(kXmpNsSv, "Sharpening"));
    EXPECT_FALSE(boolIn(manager->settingsClipboard(), "HaveSettingsForRaw"));
    EXPECT_TRUE(manager->settingsClipboard().hasProperty(kXmpNsSv, "ToneAndContrast"));
}

TEST_F(KsImageManagerSettingsTest, FailedTargetsAskWhetherToGoOn)
{
    copyRawSharpening();
    const QString jpeg = jpegFile();
    const QByteArray jpegBytes = readAll(jpeg);

    // One target: no progress, and the failure's text with the path escaped.
    const QString odd = QFileInfo(jpeg).path() + QStringLiteral("/a<b>.jpg");
    ASSERT_TRUE(QFile::copy(jpeg, odd));
    manager->pasteSettingsToTargets({KsImageProxy::forPath(odd, 0)});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].message, QStringLiteral("<p>Paste failed for target '%1': Cannot transfer settings between "
                                               "raw and non-raw images</p>")
                                    .arg(odd.toHtmlEscaped()));
    EXPECT_FALSE(boxes[0].progressShown);

    // Two or more: cancellable progress; OK goes on, Cancel stops, and so
    // does the progress dialog's Cancel; targets done before keep their
    // settings.
    struct Case { int answer; bool cancelProgress; bool lastDone; };
    for (const Case& c : {Case{0, false, true}, Case{2, false, false}, Case{0, true, false}}) {
        SCOPED_TRACE(c.answer + 10 * c.cancelProgress);
        cancelProgress = c.cancelProgress;
        boxes.clear();
        const QString first = cr2(QStringLiteral("FIRST.CR2"));
        const QString last = cr2(QStringLiteral("LAST.CR2"));
        QFile::remove(sidecarOf(first));
        QFile::remove(sidecarOf(last));
        answer = c.answer;
        manager->pasteSettingsToTargets({KsImageProxy::forPath(first, 0), KsImageProxy::forPath(jpeg, 0),
                                         KsImageProxy::forPath(last, 0)});
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].progressShown);
        EXPECT_TRUE(boxes[0].cancellable);
        EXPECT_TRUE(sidecarHasSharpening(first));
        EXPECT_EQ(sidecarHasSharpening(last), c.lastDone);
        EXPECT_EQ(readAll(jpeg), jpegBytes);
    }

    // No targets at all is an error box.
    cancelProgress = false;
    boxes.clear();
    manager->pasteSettingsToTargets({});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].message, QStringLiteral("<p>You must select one or more target images.</p>"));
}

TEST_F(KsImageManagerSettingsTest, OpenTargetsChangeAtOnce)
{
    copyRawSharpening();
    KsRefPtr<KsImage> other = open(rawFile());
    const KsImageProxy proxy = KsImageProxy::newCopy(rawFile(), 0);
    proxy.setImage(other);
    const QString dng = rawFile();
    const QByteArray bytes = readAll(dng);
    manager->pasteSettingsToTargets({proxy});
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(stagesOn(other.get()).contains(QStringLiteral("Sharpening")));
    EXPECT_EQ(readAll(dng), bytes);
    proxy.setImage(KsImageRef());
}

TEST_F(KsImageManagerSettingsTest, PasteMetadataPassesOverTheFilterImage)
{
    const QString raw = cr2(QStringLiteral("META.CR2"));
    const QString jpeg = jpegFile();
    const QString filterFile = QFileInfo(jpeg).path() + QStringLiteral("/filter.jpg");
    ASSERT_TRUE(QFile::copy(jpeg, filterFile));
    const QByteArray filterBytes = readAll(filterFile);
    KsRefPtr<KsImage> filterImage = open(filterFile);
    filterImage->setPhotoshopMode(2);
    const KsImageProxy filterProxy = KsImageProxy::newCopy(filterFile, 0);
    filterProxy.setImage(filterImage);
    const QString label = filterImage->metadataRecord().xmpBasic.Label.valueOr(QString());

    KsXMP packet;
    packet.setString(kXmpNsXmp, "Label", QStringLiteral("Green"));
    manager->pasteMetadata(packet, {filterProxy, KsImageProxy::forPath(raw, 0), KsImageProxy::forPath(jpeg, 0)});
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(readAll(filterFile), filterBytes);
    EXPECT_EQ(filterImage->metadataRecord().xmpBasic.Label.valueOr(QString()), label);
    KsXMP sidecar;
    sidecar.readFile(sidecarOf(raw));
    QString text;
    EXPECT_TRUE(sidecar.getString(kXmpNsXmp, "Label", text));
    EXPECT_EQ(text, QStringLiteral("Green"));
    KsXMP embedded;
    readXmpFromFile(embedded, jpeg);
    EXPECT_TRUE(embedded.getString(kXmpNsXmp, "Label", text));
    EXPECT_EQ(text, QStringLiteral("Green"));
    EXPECT_EQ(removed, (QStringList{"META.CR2", "photo.jpg"}));
    filterProxy.setImage(KsImageRef());
}
