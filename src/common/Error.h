#pragma once

#include <QString>
#include <exception>
#include <string>

// Base of every error the system throws. Each component derives one small error type whose cases
// are the `code` values; the localized description is what the user may see, so it never carries
// a secret.
class Error : public std::exception
{
public:
    Error(const char* domain, int code);

    const char* domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }

    // Components with user texts override this; the default mirrors the generic wording users
    // see for an error without a text of its own.
    virtual QString localizedDescription() const;
    // What the user sees for any exception: ours give their own text; anything else the generic
    // wording, under the domain of the component that caught it.
    static QString describe(const std::exception& error, const char* domain);

    const char* what() const noexcept override { return m_what.c_str(); }

private:
    const char* m_domain;
    int m_code;
    std::string m_what;
};

// A failure of the operating system (file, directory), with the path involved and errno's text.
class SystemError : public Error
{
public:
    SystemError(const QString& operation, const QString& path, int errorNumber);

    int errorNumber() const noexcept { return code(); }
    QString localizedDescription() const override;

private:
    QString m_operation;
    QString m_path;
};
