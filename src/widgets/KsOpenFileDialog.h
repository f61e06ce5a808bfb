#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The program's file chooser for opening, which remembers under its
// settings group the folder ("start_dir") and the filter ("start_filter")
// of the last choice. It runs as a non-native QFileDialog through the
// dialog base's responder, so a test answers it by selecting a path and
// accepting.
class KsOpenFileDialog
{
public:
    explicit KsOpenFileDialog(const QString& settingsGroup);

    void setCaption(const QString& caption) { m_caption = caption; }
    void setFilter(const QString& filter) { m_filter = filter; }

    // One existing file; an empty start folder means the remembered one.
    // True when a file was chosen.
    bool exec(QWidget* parent, const QString& startFolder = QString());
    // Several existing files.
    bool execMultiple(QWidget* parent, const QString& startFolder = QString());

    QString fileName() const { return m_files.isEmpty() ? QString() : m_files.first(); }
    QStringList selectedFiles() const { return m_files; }

    // The folder to start in: the given one, else the group's remembered
    // one, and the home folder when that no longer exists.
    static QString startFolder(const QString& settingsGroup, const QString& given);
    static QString rememberedFilter(const QString& settingsGroup);
    static void remember(const QString& settingsGroup, const QString& folder, const QString& filter);
    // Runs the chooser, first selecting the remembered filter when asked,
    // and on success remembers its folder and filter.
    static QStringList run(QFileDialog& dialog, const QString& settingsGroup, bool selectRememberedFilter);

private:
    bool execMode(QWidget* parent, const QString& startFolder, bool multiple);

    QString m_group;
    QString m_caption;
    QString m_filter;
    QStringList m_files;
};
