#pragma once

#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// What the fuzz targets share. Each target is one file with LLVMFuzzerTestOneInput; a failed
// FUZZ_CHECK aborts, so that libFuzzer keeps the input that broke the invariant.

#define FUZZ_CHECK(condition) ((condition) ? void(0) : fuzzCheckFailed(#condition, __FILE__, __LINE__))

[[noreturn]] void fuzzCheckFailed(const char* condition, const char* file, int line);

inline QByteArray fuzzBytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QString fuzzText(const std::uint8_t* data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Before the first input (LLVMFuzzerInitialize, in FuzzSupport.cpp): HOME and the XDG folders
// point at a fresh folder of this process, so that nothing a target writes reaches the user's data;
// there is a QCoreApplication; and the vault is unlocked with fuzzKey().

// The folder of this process.
const QString& fuzzHome();

// One fixed key for every run, so that a saved input replays the same way.
const SymmetricKey& fuzzKey();

// Writes `bytes` to `path`, replacing it; aborts when it cannot.
void fuzzWriteFile(const QString& path, const QByteArray& bytes);
