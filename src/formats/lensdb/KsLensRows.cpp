/*
 * Reads lens tables from text and lays a table's own rows over generated ones. Both row lists are
 * first gathered into groups by key, the groups are merged or inserted, and the result is
 * flattened back into rows. Order carries meaning throughout, so lists hold the data and the hash
 * only finds positions.
 */
#include "formats/lensdb/KsLensRows.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

struct Group
{
    QString key;
    QStringList names;
};

QList<Group> groupRows(const QList<KsLensRow>& rows)
{
    QList<Group> groups;
    QHash<QString, int> index;
    for (const KsLensRow& row : rows) {
        auto found = index.constFind(row.key);
        if (found == index.constEnd()) {
            index.insert(row.key, groups.size());
            groups.append({row.key, {row.name}});
        } else {
            groups[*found].names.append(row.name);
        }
    }
    return groups;
}

QString comparable(const QString& name)
{
    QString text = name.toLower();
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('/'));
    return text;
}

QStringList mergeNames(const QStringList& generated, const QStringList& own)
{
    QStringList names = own;
    QStringList seen;
    for (const QString& name : own)
        seen.append(comparable(name));
    // Starts at 1 because the group's own rows replace its first generated name. The seen list is
    // not extended here, so repeats among the generated names stay.
    for (int i = 1; i < generated.size(); ++i) {
        if (!seen.contains(comparable(generated.at(i))))
            names.append(generated.at(i));
    }
    return names;
}

int findGroup(const QList<Group>& groups, const QString& key)
{
    for (int i = 0; i < groups.size(); ++i) {
        if (groups.at(i).key == key)
            return i;
    }
    return -1;
}

} // namespace

QList<KsLensRow> parseLensRows(const char* text)
{
    QList<KsLensRow> rows;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int tab = line.indexOf(QLatin1Char('\t'));
        // A line without a tab or with an empty key is dropped; further tabs stay in the name.
        if (tab > 0)
            rows.append({line.left(tab), line.mid(tab + 1)});
    }
    return rows;
}

QList<KsLensRow> mergeLensRows(const QList<KsLensRow>& generated, const QList<KsLensRow>& own, bool numeric)
{
    QList<Group> groups = groupRows(generated);
    const QList<Group> ownGroups = groupRows(own);
    for (int i = 0; i < ownGroups.size(); ++i) {
        const Group& mine = ownGroups.at(i);
        const int at = findGroup(groups, mine.key);
        if (at >= 0) {
            groups[at].names = mergeNames(groups.at(at).names, mine.names);
            continue;
        }
        // Looks ahead for the nearest later own key that is already placed. With generated keys 1,
        // 3 and own keys 2, 3, key 2 finds 3 at position 1 and the result is 1, 2, 3. With no such
        // key the group goes to the end.
        int before = -1;
        for (int j = i + 1; j < ownGroups.size() && before < 0; ++j)
            before = findGroup(groups, ownGroups.at(j).key);
        groups.insert(before < 0 ? groups.size() : before, mine);
    }
    if (numeric) {
        // A key that is not a decimal number counts as 0. The stable sort keeps the merged order
        // among equal numbers.
        std::stable_sort(groups.begin(), groups.end(),
                         [](const Group& a, const Group& b) { return a.key.toLongLong() < b.key.toLongLong(); });
    }
    QList<KsLensRow> rows;
    for (const Group& group : groups) {
        for (const QString& name : group.names)
            rows.append({group.key, name});
    }
    return rows;
}
