#pragma once

#include "common/Json.h"
#include "common/JsonWriter.h"

#include <QString>
#include <QUuid>
#include <optional>

// One login as the AutoFill plug-in sees it.
struct AutoFillCredential
{
    QUuid id;
    QString title;
    QString username;
    QString password;
    std::optional<QString> domain;
    std::optional<QString> totpURI;

    bool operator==(const AutoFillCredential&) const = default;

    Json::Value toJson() const;
    // The same object as toJson gives, written straight into `writer`.
    void write(JsonWriter& writer) const;
    // The same object for a login whose password and code address are still the opened UTF-8 bytes
    // (valid UTF-8), so that these secrets never become strings of their own.
    static void write(JsonWriter& writer, const QUuid& id, QStringView title, QStringView username,
                      QByteArrayView password, const std::optional<QString>& domain,
                      std::optional<QByteArrayView> totpURI);
    // Room that write takes for ASCII text, a guess for reserving.
    qsizetype expectedJsonSize() const;
    // Throws Json::JsonError when a required key is missing or mistyped; unknown keys are ignored.
    static AutoFillCredential fromJson(const Json::Value& object);
};
