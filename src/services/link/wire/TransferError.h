#pragma once

#include "common/Error.h"

#include <QString>

// The device link's failures, each with the sentence the user sees.
class TransferError : public Error
{
public:
    enum Code
    {
        // The text is a technical detail that the user's sentence leaves out.
        connectionFailed,
        // The peer could not do what was asked; the text is the peer's own sentence.
        remoteFailure,
        addressInUse,
        unexpectedMessage,
        incompatibleVersion,
    };

    explicit TransferError(Code code, QString text = {});

    // The detail or the peer's sentence; empty for the other cases.
    const QString& text() const noexcept { return m_text; }

    QString localizedDescription() const override;

    // The same case with equal texts.
    bool operator==(const TransferError& other) const { return code() == other.code() && m_text == other.m_text; }

private:
    QString m_text;
};
