#pragma once

#include "vault/records/DocumentKind.h"

#include <QDate>
#include <QString>

// What a machine-readable zone offers to a new document: its kind, number and expiry day.
struct MRZDetails
{
    DocumentKind kind = DocumentKind::other;
    // Never empty; fillers removed.
    QString documentNumber;
    QDate expiryDate;

    friend bool operator==(const MRZDetails&, const MRZDetails&) = default;
};
