#pragma once

#include "common/Json.h"
#include "common/JsonWriter.h"

#include <QString>

// One suggestion that the AutoFill host may offer above a login field: which website it is for
// and which login record it fills. It never carries a password or a two-factor secret.
struct CredentialIdentity
{
    enum Kind
    {
        password,
        oneTimeCode,
    };

    Kind kind = password;
    // The website domain the suggestion is offered on.
    QString serviceIdentifier;
    // Password suggestions: the user name, possibly empty.
    QString user;
    // One-time-code suggestions: what the host shows for the code.
    QString label;
    // The login record's id as UUID text.
    QString recordIdentifier;

    bool operator==(const CredentialIdentity&) const = default;

    Json::Value toJson() const;
    // The same object, written straight into `writer`.
    void write(JsonWriter& writer) const;
    // Throws Json::JsonError for a missing or mistyped key or an unknown kind.
    static CredentialIdentity fromJson(const Json::Value& object);
};
