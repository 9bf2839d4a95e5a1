#pragma once

#include <QString>
#include <stdexcept>

namespace tolvik {

// Every error that reaches a screen carries a Russian message ready to be shown after a fixed prefix.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Input that does not have the expected shape: stored documents, backups, responses.
class FormatError : public Error {
public:
    using Error::Error;
};

// The record file could not be opened, read or written.
class StoreError : public Error {
public:
    using Error::Error;
};

// A file or folder operation failed.
class IoError : public Error {
public:
    using Error::Error;
};

} // namespace tolvik
