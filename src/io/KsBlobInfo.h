#pragma once

#include <QString>

// One listed item of a blob store: its name and its description.
struct KsBlobInfo
{
    QString name;
    QString description;
};
