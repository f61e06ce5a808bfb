#pragma once

#include <QString>
#include <stdexcept>

// The program's exception. It is a runtime error whose what() is the
// message in Latin-1, and it keeps the full message as a Qt string.
// Thrown by value, caught by reference at the edge of an operation.
class KsEx : public std::runtime_error
{
public:
    KsEx();
    explicit KsEx(const QString& message);
    explicit KsEx(const char* text);
    KsEx(const KsEx& other);
    KsEx& operator=(const KsEx& other);
    ~KsEx() override;

    QString message() const { return m_message; }

private:
    QString m_message;
};
