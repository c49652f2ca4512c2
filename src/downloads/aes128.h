#pragma once

#include <QByteArray>
#include <optional>

// The clear bytes of an AES-128-CBC encrypted segment (PKCS#7 padding removed); nothing when the
// key or the IV is not 16 bytes, or the data or its padding are not whole.
std::optional<QByteArray> DecryptAes128Cbc(const QByteArray& Data, const QByteArray& Key,
                                           const QByteArray& Iv);
