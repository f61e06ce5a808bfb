/*
 * Drives preset dialogs without a person: a function installed through
 * KsSmallDialog::setModalAnswer() gets each dialog, presses its buttons and returns its result.
 * One fixture works on trained lens records in a temporary store, the other on named presets in
 * temporary user and builtin folders. Both install the real dialogs first and undo every static
 * setting afterwards, so that no answer or folder reaches the next test.
 */
#include "WidgetTestApp.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsDistortionPresetMgr.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetSerializer.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPresetManagerDialogs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString messageOf(const KsMessageBox* box)
{
    return box->message();
}

class KsPresetManagerDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApp();
        KsPresetManagerDialogs::install();
        ASSERT_TRUE(tmp.isValid());
        KsSmartPresetMgr::setStoreRoot(tmp.path());
    }
    void TearDown() override
    {
        // The answers are mostly lambdas that refer to locals of the test body, and those are gone
        // by now, so the static hook must not keep them.
        KsSmallDialog::setModalAnswer(nullptr);
        KsPresetDialogs::install(nullptr);
        KsSmartPresetMgr::setStoreRoot(QString());
    }

    // Only the focal length varies. Two calls with the same value therefore describe the same
    // record, which is what raises the overwrite question, while 24 and 70 give two records side
    // by side.
    static KsSmartPresetMgr::ImageInfo info(float focal)
    {
        KsSmartPresetMgr::ImageInfo i;
        i.fileFormat = "CR2";
        i.make = "Canon";
        i.model = "EOS 5D";
        i.lens = "EF24-70mm";
        i.focalLength = focal;
        i.focusDistance = 2;
        return i;
    }

    QTemporaryDir tmp;
};

} // namespace

TEST_F(KsPresetManagerDialogsTest, OverwriteQuestionThroughTheBox)
{
    KsDistortionPresetMgr mgr;
    // The store is still empty, so this first record needs no question and no answer is installed
    // yet.
    ASSERT_TRUE(mgr.train(info(24), KsVector(0.1f, 0.0f, 0.0f)));
    QString shown;
    KsSmallDialog::setModalAnswer([&](QDialog* d) {
        auto* box = qobject_cast<KsMessageBox*>(d);
        shown = box ? messageOf(box) : QString();
        buttonNamed(d, "No")->click();
        // Read after the click, because the pressed button decides the result.
        return d->result();
    });
    EXPECT_FALSE(mgr.train(info(24), KsVector(0.2f, 0.0f, 0.0f)));
    EXPECT_EQ(shown, QStringLiteral("<p>A record for 'CR2 : Canon : EOS 5D : EF24-70mm' already exists.  Okay to overwrite?</p>"));
    KsSmallDialog::setModalAnswer([&](QDialog* d) {
        buttonNamed(d, "Yes")->click();
        return d->result();
    });
    EXPECT_TRUE(mgr.train(info(24), KsVector(0.2f, 0.0f, 0.0f)));
}

TEST_F(KsPresetManagerDialogsTest, NamePromptKeepsToTheValidator)
{
    KsPresetManagerDialogs boxes;
    KsSmallDialog::setModalAnswer([](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>("preset_name");
        edit->clear();
        // QLineEdit::insert() passes through the validator. Going one character at a time lets the
        // refused '/' and '.' drop out alone and leaves "MyPreset_1"; a single insert of the whole
        // string would be judged as one.
        for (QChar c : QStringLiteral("My/Preset_1."))
            edit->insert(QString(c));
        buttonNamed(d, "OK")->click();
        return d->result();
    });
    QString name = "Start";
    ASSERT_TRUE(boxes.askName(nullptr, "Enter a name for the preset: ", name));
    EXPECT_EQ(name, QStringLiteral("MyPreset_1"));
    KsSmallDialog::setModalAnswer([](QDialog* d) {
        buttonNamed(d, "Cancel")->click();
        return d->result();
    });
    EXPECT_FALSE(boxes.askName(nullptr, "Enter a name for the preset: ", name));
}

TEST_F(KsPresetManagerDialogsTest, RecordsViewerRemovesCheckedRows)
{
    KsDistortionPresetMgr mgr;
    ASSERT_TRUE(mgr.train(info(24), KsVector(0.1f, 0.0f, 0.0f)));
    ASSERT_TRUE(mgr.train(info(70), KsVector(0.3f, 0.0f, 0.0f)));
    KsSmallDialog::setModalAnswer([](QDialog* d) {
        auto* list = d->findChild<QListWidget*>();
        // Row 0 is the 24 mm record, since the sample left at the end has 70 as the first number
        // of its key.
        list->item(0)->setCheckState(Qt::Checked);
        buttonNamed(d, "Remove")->click();
        return d->result();
    });
    EXPECT_TRUE(mgr.viewRecords(info(24), "Lens distortion"));
    const auto samples = mgr.readSamples(info(24));
    ASSERT_EQ(samples.size(), 1);
    EXPECT_FLOAT_EQ(samples[0].key[0], 70.0f);
}

namespace {

// Writes one boolean of its own into presets and reads it back.
class FlagSerializer : public KsPresetSerializer
{
public:
    explicit FlagSerializer(bool* flag) : m_flag(flag) {}
    void serialize(KsXMP& xmp, uint32_t) override { xmp.setBool(kXmpNsSv, "Flag", *m_flag); }
    void apply(const KsXMP& xmp, uint32_t) override { xmp.getBool(kXmpNsSv, "Flag", *m_flag); }

private:
    // Borrowed, not owned: the bool must outlive the manager that uses this serializer, so the
    // tests declare it before the manager.
    bool* m_flag;
};

// What the boxes of one conversation showed, and the answers they got:
// the name prompt is filled with the next name and accepted, a question
// box is answered with the next button text.
struct Conversation
{
    QStringList names;
    QStringList buttons;
    QStringList shown;

    int operator()(QDialog* d)
    {
        if (auto* edit = d->findChild<QLineEdit*>("preset_name")) {
            shown << d->findChild<QLabel*>("preset_prompt")->text();
            edit->setText(names.isEmpty() ? QString() : names.takeFirst());
            // Taking the last name empties the list too, so the text is checked as well. With one
            // name, the first prompt gets OK; a second prompt finds no name, stays empty and is
            // cancelled, which ends the conversation.
            buttonNamed(d, names.isEmpty() && edit->text().isEmpty() ? "Cancel" : "OK")->click();
        } else if (auto* box = qobject_cast<KsMessageBox*>(d)) {
            shown << messageOf(box);
            // Without a button text left, the box is not clicked and its result is returned as it
            // stands. That is enough for an error box that offers no choice.
            QAbstractButton* b = buttons.isEmpty() ? nullptr : buttonNamed(d, buttons.takeFirst());
            if (b)
                b->click();
        }
        return d->result();
    }
};

class PresetBoxesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApp();
        initXmpToolkit();
        KsPresetManagerDialogs::install();
        ASSERT_TRUE(tmp.isValid());
        QDir().mkpath(tmp.path() + "/builtin");
        KsPresetDatabase::setUserFolder(tmp.path() + "/user");
        KsPresetDatabase::setBuiltinFolder(tmp.path() + "/builtin");
    }
    void TearDown() override
    {
        KsSmallDialog::setModalAnswer(nullptr);
        KsPresetDialogs::install(nullptr);
        KsPresetDatabase::setUserFolder(QString());
        KsPresetDatabase::setBuiltinFolder(QString());
    }

    QTemporaryDir tmp;
};

} // namespace

TEST_F(PresetBoxesTest, SaveThroughThePromptAndTheOverwriteQuestion)
{
    bool flag = true;
    KsPresetManager manager(ksNonRawPresetKind, new FlagSerializer(&flag));
    Conversation talk;
    talk.names = QStringList{"Bright look"};
    // std::ref keeps the answer tied to this object rather than to a copy: the texts shown can be
    // read from it, and assigning a fresh Conversation below restarts it without installing it
    // again.
    KsSmallDialog::setModalAnswer(std::ref(talk));
    EXPECT_EQ(manager.savePreset(QString(), 0, true, nullptr), QStringLiteral("Bright look"));
    EXPECT_EQ(talk.shown, QStringList{"Enter a name for the preset: "});
    const QString file = tmp.path() + "/user/Bright look.cooked_preset";
    ASSERT_TRUE(QFile::exists(file));

    flag = false;
    talk = Conversation();
    talk.names = QStringList{"Bright look", "Bright look"};
    // "No" leads back to the name prompt, so the name is needed twice and four texts are shown:
    // prompt, question, prompt, question.
    talk.buttons = QStringList{"No", "Yes"};
    EXPECT_EQ(manager.savePreset(QString(), 0, true, nullptr), QStringLiteral("Bright look"));
    EXPECT_EQ(talk.shown, (QStringList{"Enter a name for the preset: ", "<p>A preset named 'Bright look' exists.  Overwrite?</p>",
                                       "Enter a name for the preset: ",
                                       "<p>A preset named 'Bright look' exists.  Overwrite?</p>"}));
    // The second save wrote false. Setting the flag to true first means that only a value read
    // back from the overwritten file can turn it false again.
    flag = true;
    KsPresetDatabase::instance().reload();
    manager.applyNamedPreset("Bright look", 0);
    EXPECT_FALSE(flag);
}

TEST_F(PresetBoxesTest, BuiltinPresetIsRefusedInAnErrorBox)
{
    KsRefPtr<KsPreset> builtin = KsPreset::create();
    builtin->setName("Neutral");
    builtin->setKind("RawImage");
    KsPresetDatabase::writePresetFile(*builtin, tmp.path() + "/builtin/Neutral.raw_preset");
    // The database learns of the file written above only through this reload, which must come
    // before the manager is asked about the preset.
    KsPresetDatabase::instance().reload();
    KsPresetManager manager(ksRawPresetKind);

    QStringList titles;
    Conversation talk;
    // Wraps the conversation to note the window titles as well. It refers to talk, so it also
    // serves the restarted conversation below.
    KsSmallDialog::setModalAnswer([&](QDialog* d) {
        titles << d->windowTitle();
        return talk(d);
    });
    manager.removePreset("Neutral", nullptr);
    EXPECT_EQ(talk.shown, QStringList{"<p>Builtin presets cannot be removed.</p>"});
    EXPECT_TRUE(titles.first().endsWith("Error"));
    EXPECT_TRUE(manager.isBuiltinPreset("Neutral"));

    talk = Conversation();
    // One name for two prompts: "Neutral" is refused with an error box, the prompt returns, finds
    // no further name and is cancelled, so savePreset() gives an empty string.
    talk.names = QStringList{"Neutral"};
    EXPECT_TRUE(manager.savePreset(QString(), 0, true, nullptr).isEmpty());
    EXPECT_EQ(talk.shown, (QStringList{"Enter a name for the preset: ",
                                       "<p>The name 'Neutral' conflicts with a builtin preset.  Please choose "
                                       "another name.</p>",
                                       "Enter a name for the preset: "}));
}
