#include "core/KsEx.h"

KsEx::KsEx()
    : std::runtime_error("")
{
}

KsEx::KsEx(const QString& message)
    : std::runtime_error(message.toLatin1().toStdString())
    , m_message(message)
{
}

KsEx::KsEx(const char* text)
    : std::runtime_error(text ? text : "")
    , m_message(QString::fromLatin1(text ? text : ""))
{
}

KsEx::KsEx(const KsEx& other)
    : std::runtime_error(other.m_message.toLatin1().toStdString())
    , m_message(other.m_message)
{
}

KsEx& KsEx::operator=(const KsEx& other)
{
    std::runtime_error::operator=(std::runtime_error(other.m_message.toLatin1().toStdString()));
    m_message = other.m_message;
    return *this;
}

KsEx::~KsEx() = default;
