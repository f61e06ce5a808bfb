// The file operations of whole images without the folder view.
#include "FileOpsSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "browser/KsFileOperations.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "formats/metadata/KsShadowXmp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>

#include <functional>

namespace {

class KsFileOperationsTest : public FileOpsFixture
{
protected:
    // A raw file with every kind of companion, each holding its own name.
    QStringList rawWithCompanions(const QString& raw)
    {
        // The order of this list is the order companionFiles is expected to return: raw file, JPG,
        // THM, xmp, xip, the preview in the subfolder, the shadow XMP. The JPEG has to stay at
        // index 1, because the first test takes it out by position.
        QStringList files{write(raw, "raw " + raw.toUtf8())};
        for (const char* ext : {"JPG", "THM", "xmp", "xip"})
            files << write(ksReplaceExtension(raw, ext), ext);
        files << write(KsBrowserCache::subfolderPreviewPath(raw), "preview");
        files << write(shadowXmpPath(raw), "shadow");
        return files;
    }
};

using Ops = KsFileOperations;
using Question = KsFileOperations::Question;

// What a run asked, and the answers it gets: yes unless said otherwise.
struct Asked
{
    // One entry per call of the callback, in the order asked, so the size tells how often a run
    // asked and an index which files it asked about.
    QList<QPair<Question, QStringList>> questions;
    std::function<bool(Question)> answer = [](Question) { return true; };

    Ops::Confirm confirm()
    {
        // The callback holds a pointer to this object, so the Asked must outlive the operations
        // that use it. The answer is looked up at the time of the question; assigning a fresh
        // Asked to the same variable therefore clears the record and restores the yes while the
        // pointer stays good.
        return [this](Question question, const QStringList& files) {
            questions << qMakePair(question, files);
            return answer(question);
        };
    }
    QList<Question> kinds() const
    {
        QList<Question> out;
        for (const auto& q : questions)
            out << q.first;
        return out;
    }
};

// A status whose Cancel is pressed when the progress reaches a step.
class CancellingStatus : public KsStatus
{
public:
    explicit CancellingStatus(int step) : m_step(step) {}
    void setRange(int, int) override {}
    void showMessage(const QString& message) override { messages << message; }
    void showProgress(int value, const QString&) override
    {
        // Compares for equality, so a step that is never reported never cancels. The copy test
        // relies on that: it passes 0, expects the run to succeed and uses the status just for its
        // messages.
        if (value == m_step)
            setCancelled(true);
    }
    void end() override {}

    QStringList messages;

private:
    int m_step;
};

} // namespace

TEST_F(KsFileOperationsTest, CompanionsComeInOrderAndTheJpegPairsWithinSixtySeconds)
{
    const QString raw = imagePath("IMG_1.CR2");
    const QStringList all = rawWithCompanions(raw);
    EXPECT_EQ(KsFileOperations::companionFiles(raw, true), all);
    EXPECT_TRUE(KsFileOperations::companionFiles(QString(), true).isEmpty());
    QStringList withoutJpeg = all;
    withoutJpeg.removeAt(1);
    EXPECT_EQ(KsFileOperations::companionFiles(raw, false), withoutJpeg);
    // The same raw file given twice must not double the list: seven files were written, the JPEG
    // is left out, and six paths come back, not twelve.
    EXPECT_EQ(KsFileOperations::companionsOf({raw, raw}, false), withoutJpeg) << "each file once";

    const QDateTime shot = QDateTime::fromSecsSinceEpoch(1600000000);
    // Both sides of the limit, with the JPEG later and earlier than the raw file: 60 and -60
    // seconds still pair, 61 and -61 give an empty path.
    for (const int apart : {60, 61, -60, -61}) {
        // This function refers to shot and apart by reference, so it must not stay installed after
        // the loop. The empty function set below takes it out again.
        KsBrowserListingRequest::setCreatedTimeFunction(
            [&](const QString& path) { return path.endsWith(".JPG") ? shot.addSecs(apart) : shot; });
        EXPECT_EQ(KsFileOperations::pairedJpegPath(raw).isEmpty(), std::abs(apart) > 60) << apart;
    }
    // A lower-case thumbnail beside the raw file keeps the JPEG apart.
    KsBrowserListingRequest::setCreatedTimeFunction({});
    write(imagePath("IMG_1.thm"), "thm");
    EXPECT_TRUE(KsFileOperations::pairedJpegPath(raw).isEmpty());
}

TEST_F(KsFileOperationsTest, DuplicateNamesRunFromCopyToCopy100)
{
    const QString file = write(imagePath("A.JPG"), "a");
    EXPECT_EQ(KsFileOperations::duplicatePath(file), imagePath("A_copy.JPG"));
    write(imagePath("A_copy.JPG"), "");
    EXPECT_EQ(KsFileOperations::duplicatePath(file), imagePath("A_copy2.JPG"));
    // Together with A_copy this takes 100 names, A_copy and A_copy2 to A_copy100; there is no
    // A_copy1 in the series. With all of them taken the result is an empty path, not A_copy101.
    for (int n = 2; n <= 100; ++n)
        write(imagePath(QString("A_copy%1.JPG").arg(n)), "");
    EXPECT_TRUE(KsFileOperations::duplicatePath(file).isEmpty());
}

TEST_F(KsFileOperationsTest, ACopyPlansTheSubfolderAndAsksOnlyAboutOtherFilesInTheWay)
{
    const QString raw = write(imagePath("IMG_1.CR2"), "raw");
    const QString shadow = write(shadowXmpPath(raw), "new shadow");
    const QString jpeg = write(imagePath("B.JPG"), "b");
    const QString dest = m_temp.path() + "/dest";
    // Two of the three destinations are occupied, the raw file and its shadow, while B.JPG is
    // free. The question is expected to name the raw file alone: the old shadow is replaced
    // without being mentioned.
    write(dest + "/IMG_1.CR2", "old raw");
    write(shadowXmpPath(dest + "/IMG_1.CR2"), "old shadow");
    Asked asked;
    asked.answer = [](Question) { return false; };
    Ops refused(Ops::Kind::Copy, {raw, shadow, jpeg}, asked.confirm());
    // A no to the overwrite question makes the planning itself fail, so there is nothing to run.
    EXPECT_FALSE(refused.planDestinations(dest));
    ASSERT_EQ(asked.questions.size(), 1);
    EXPECT_EQ(asked.questions[0].first, Question::Overwrite);
    EXPECT_EQ(asked.questions[0].second, QStringList{dest + "/IMG_1.CR2"});

    asked = Asked();
    Ops run(Ops::Kind::Copy, {raw, shadow, jpeg}, asked.confirm());
    ASSERT_TRUE(run.planDestinations(dest));
    EXPECT_EQ(run.destinations(),
              (QStringList{dest + "/IMG_1.CR2", shadowXmpPath(dest + "/IMG_1.CR2"), dest + "/B.JPG"}));
    EXPECT_TRUE(QFileInfo(dest + "/_Sorvane").isDir());
    CancellingStatus status(0);
    EXPECT_TRUE(run.run(&status));
    // Still the one question from the planning; the run itself must not ask a second time.
    EXPECT_EQ(asked.kinds(), QList<Question>{Question::Overwrite});
    EXPECT_EQ(contents(dest + "/IMG_1.CR2"), "raw");
    EXPECT_EQ(contents(shadowXmpPath(dest + "/IMG_1.CR2")), "new shadow");
    EXPECT_EQ(contents(raw), "raw");
    EXPECT_EQ(run.handled(), (QStringList{raw, shadow, jpeg}));
    EXPECT_EQ(run.created(), run.destinations());
    // The replaced shadow is reported here although nobody was asked about it. B.JPG is among the
    // created files but not here, as nothing was in its way.
    EXPECT_EQ(run.replaced(), (QStringList{dest + "/IMG_1.CR2", shadowXmpPath(dest + "/IMG_1.CR2")}));
    // value(0) yields an empty string when no message came, so a silent run fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(status.messages.value(0), "Copying...");
    EXPECT_TRUE(m_boxes.isEmpty()) << "a run shows no box of its own";
}

TEST_F(KsFileOperationsTest, AMoveAsksAfterEachFailureAndStopsOnNo)
{
    // Into the own folder through a link: each file is its destination,
    // so none is asked about as an overwrite, and none may be lost.
    const QString a = write(imagePath("A.JPG"), "a");
    const QString b = write(imagePath("B.JPG"), "b");
    const QString link = m_temp.path() + "/link";
    ASSERT_TRUE(QFile::link(m_images, link));
    Asked asked;
    Ops intoItself(Ops::Kind::Move, {a, b}, asked.confirm());
    // By their text the destinations differ from the sources, link/A.JPG against A.JPG in the
    // image folder, yet both name one file. Comparing paths as strings would take them for files
    // in the way.
    ASSERT_TRUE(intoItself.planDestinations(link));
    // Both moves fail, but the answer is yes after either failure, so the run goes on to its end
    // and counts as completed.
    EXPECT_TRUE(intoItself.run(nullptr));
    // Comes after the run, as in a real move. No file was handled, so this step must not remove a
    // source; doing so would destroy the sole copy.
    intoItself.removeCopiedSources(nullptr);
    EXPECT_EQ(asked.kinds(), (QList<Question>{Question::MoveFailed, Question::MoveFailed}));
    EXPECT_EQ(asked.questions[1].second, QStringList{b});
    EXPECT_EQ(contents(a), "a");
    EXPECT_EQ(contents(b), "b");
    EXPECT_TRUE(intoItself.handled().isEmpty());

    // A vanished source with the answer no: what came before stays moved.
    const QString c = write(imagePath("C.JPG"), "c");
    const QString dest = m_temp.path() + "/dest";
    QDir().mkpath(dest);
    // The file goes before the planning, which still succeeds; the loss is noticed when the run
    // reaches it.
    QFile::remove(b);
    asked = Asked();
    asked.answer = [](Question) { return false; };
    Ops stopped(Ops::Kind::Move, {a, b, c}, asked.confirm());
    ASSERT_TRUE(stopped.planDestinations(dest));
    EXPECT_FALSE(stopped.run(nullptr));
    stopped.removeCopiedSources(nullptr);
    // A is moved, B fails and asks, and the no ends the run before C is touched. That leaves A as
    // the one handled file and C in its old place.
    EXPECT_EQ(asked.kinds(), QList<Question>{Question::MoveFailed});
    EXPECT_EQ(stopped.handled(), QStringList{a});
    EXPECT_EQ(stopped.created(), QStringList{dest + "/A.JPG"});
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(contents(c), "c");
    EXPECT_FALSE(QFileInfo::exists(dest + "/C.JPG"));
}

TEST_F(KsFileOperationsTest, ACancelOnTheStatusStopsTheRunWithItsNotice)
{
    const QString a = write(imagePath("A.JPG"), "a");
    const QString b = write(imagePath("B.JPG"), "b");
    const QString dest = m_temp.path() + "/dest";
    QDir().mkpath(dest);
    // The same two files go through both kinds, since a duplicate gets its destinations from
    // planDuplicates instead of a folder. The duplicates land beside their sources, so the two
    // passes do not meet.
    for (const Ops::Kind kind : {Ops::Kind::Copy, Ops::Kind::Duplicate}) {
        Asked asked;
        Ops run(kind, {a, b}, asked.confirm());
        if (kind == Ops::Kind::Copy)
            ASSERT_TRUE(run.planDestinations(dest));
        else
            run.planDuplicates({a, b}, true);
        // The cancel comes at step 2 of two files. One file has been made by then and the second
        // must not appear, so created() holds a single path whose content is "a".
        CancellingStatus status(2);
        EXPECT_FALSE(run.run(&status));
        EXPECT_EQ(asked.kinds(), QList<Question>{Question::Cancelled});
        ASSERT_EQ(run.created().size(), 1);
        EXPECT_EQ(contents(run.created()[0]), "a");
        EXPECT_FALSE(QFileInfo::exists(run.destinations()[1]));
    }
}

TEST_F(KsFileOperationsTest, DuplicatesFollowTheirImageAndAskWhereNoNameIsFree)
{
    const QString raw = write(imagePath("IMG.CR2"), "raw");
    const QString xmp = write(imagePath("IMG.xmp"), "xmp");
    const QString preview = write(KsBrowserCache::subfolderPreviewPath(raw), "preview");
    const QString shadow = write(shadowXmpPath(raw), "shadow");
    const QString full = write(imagePath("FULL.JPG"), "full");
    write(imagePath("FULL_copy.JPG"), "");
    for (int n = 2; n <= 100; ++n)
        write(imagePath(QString("FULL_copy%1.JPG").arg(n)), "");
    // destinations() runs parallel to this list, index by index. FULL.JPG comes first on purpose:
    // its empty destination must not shift the entries of the raw file and its companions.
    const QStringList files{full, raw, xmp, preview, shadow};
    // The no has to come first. It creates nothing, so IMG_copy is still free when the second pass
    // plans the same names; after a completed pass the next free name would be IMG_copy2.
    for (const bool goOn : {false, true}) {
        Asked asked;
        asked.answer = [goOn](Question) { return goOn; };
        Ops run(Ops::Kind::Duplicate, files, asked.confirm());
        run.planDuplicates({full, raw}, true);
        const QString copy = imagePath("IMG_copy.CR2");
        EXPECT_EQ(run.destinations(),
                  (QStringList{QString(), copy, imagePath("IMG_copy.xmp"), KsBrowserCache::subfolderPreviewPath(copy),
                               shadowXmpPath(copy)}));
        EXPECT_EQ(run.run(nullptr), goOn);
        ASSERT_EQ(asked.questions.size(), 1);
        EXPECT_EQ(asked.questions[0].first, Question::TooManyCopies);
        EXPECT_EQ(asked.questions[0].second, QStringList{full});
        // Five files less the one without a free name make four copies after a yes. After a no
        // there are none, not even of the files whose names were free.
        EXPECT_EQ(run.created().size(), goOn ? 4 : 0);
    }
    EXPECT_EQ(contents(KsBrowserCache::subfolderPreviewPath(imagePath("IMG_copy.CR2"))), "preview");
    EXPECT_EQ(contents(shadowXmpPath(imagePath("IMG_copy.CR2"))), "shadow");
}
