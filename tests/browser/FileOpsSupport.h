#pragma once
// The folder view's file operations under test: a view over the image
// folder with its files listed, and a person answering every box, who
// keeps what each box showed.
#include "ThumbGridSupport.h"

#include "browser/KsThumbLayout.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class KsRenameDialog;

// The view with its protected parts reachable.
class FileOpsView : public KsThumbLayout
{
public:
    FileOpsView() : KsThumbLayout(GridForm) {}
    using KsThumbLayout::closeButtonPressed;
    using KsThumbLayout::filePathsReady;
    using KsThumbLayout::setContextItemIndex;
};

// What one box showed.
struct ShownBox
{
    QString kind; // "message", "list", "files" or "rename"
    QString title;
    QString message;
    QStringList lines;
};

class FileOpsFixture : public ThumbGridFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A file with the bytes, its folders made.
    QString write(const QString& path, const QByteArray& bytes) const;
    static QByteArray contents(const QString& path);
    // A shown view listing the folder.
    FileOpsView& openView(const QString& folder);
    // Selects the paths, the first one as the context menu's item.
    void select(const QStringList& paths);
    QStringList itemPaths() const;
    // The boxes shown whose title or message holds the text.
    QList<ShownBox> boxesWith(const QString& text) const;
    static void settleEvents();

    std::unique_ptr<FileOpsView> m_view;
    QList<ShownBox> m_boxes;
    // Answers a box: true for its first button. Accepts all by default.
    std::function<bool(const ShownBox&, QDialog*)> m_answer;
    // Plays the rename dialog: sets its template and returns true for OK.
    std::function<bool(KsRenameDialog&)> m_renamer;
};

// Commands that open, render or save images: the image layer's data
// (presets, profiles) under a temporary data home, and the tile cache set up.
class ImageCommandsFixture : public FileOpsFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    QTemporaryDir m_data;
    QByteArray m_oldData;
};
