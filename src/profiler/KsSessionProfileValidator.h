#pragma once

#include <QValidator>

// Accepts the names of light sources: letters and numbers of any script,
// white space, '_', '-' and '+'. Anything else is refused as it is typed,
// so a name never carries a path separator or a dot; the empty text passes.
class KsSessionProfileValidator : public QValidator
{
    Q_OBJECT

public:
    explicit KsSessionProfileValidator(QObject* parent = nullptr) : QValidator(parent) {}

    State validate(QString& input, int& position) const override;
};
