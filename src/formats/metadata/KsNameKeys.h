#pragma once

#include <QString>

// Short, punctuation-free key parts of a camera make, a camera model and a
// lens name. The trained-preset stores key their records on disk with
// them, so every rule, its order and its letter-case behaviour is part of
// that stored format: change nothing here without migrating the stores.
QString normalizeMakeKey(const QString& make);
QString normalizeModelKey(const QString& model);
QString normalizeLensKey(const QString& lens);
