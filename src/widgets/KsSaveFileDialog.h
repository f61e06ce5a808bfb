#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The program's file chooser for saving, with the overwrite question on by
// default; it remembers folder and filter as the open chooser does.
class KsSaveFileDialog
{
public:
    explicit KsSaveFileDialog(const QString& settingsGroup);

    void setTitle(const QString& title) { m_title = title; }
    void setFilters(const QStringList& filters) { m_filters = filters; }
    void setSelectedFilter(const QString& filter) { m_selectedFilter = filter; }
    void setConfirmOverwrite(bool on) { m_confirmOverwrite = on; }
    bool confirmOverwrite() const { return m_confirmOverwrite; }

    // An empty folder means the remembered one. True when a file was chosen.
    bool exec(QWidget* parent, const QString& folder, const QString& fileName);
    QString selectedFile() const { return m_file; }

private:
    QString m_group;
    QString m_title;
    QStringList m_filters;
    QString m_selectedFilter;
    bool m_confirmOverwrite = true;
    QString m_file;
};
