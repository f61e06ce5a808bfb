#pragma once

#include <QList>
#include <QString>

// One row of a built-in lens table: its key as the table writes it and the
// lens name.
struct KsLensRow
{
    QString key;
    QString name;
};

// The rows of a generated data text: one "<key>\t<name>" row a line; lines
// that begin with "#" and empty lines are skipped.
QList<KsLensRow> parseLensRows(const char* text);

// The generated rows with the table's own rows laid over them. Rows stand in
// groups of equal key, in the generated order (ascending number when
// numeric). A group the own rows name holds those rows first, in their
// order, then the generated rows after the group's first that match none of
// them (compared without case, blanks and "/"); an own group the generated
// rows lack is placed before the next own group they hold.
QList<KsLensRow> mergeLensRows(const QList<KsLensRow>& generated, const QList<KsLensRow>& own, bool numeric);
