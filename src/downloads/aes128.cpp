#include "downloads/aes128.h"

#include <memory>
#include <openssl/evp.h>

std::optional<QByteArray> DecryptAes128Cbc(const QByteArray& Data, const QByteArray& Key,
                                           const QByteArray& Iv) {
    if (Key.size() != 16 || Iv.size() != 16 || Data.isEmpty() || Data.size() % 16 != 0)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> Context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!Context || EVP_DecryptInit_ex(Context.get(), EVP_aes_128_cbc(), nullptr,
                                       reinterpret_cast<const unsigned char*>(Key.constData()),
                                       reinterpret_cast<const unsigned char*>(Iv.constData())) != 1)
        return std::nullopt;
    QByteArray Clear(Data.size() + 16, Qt::Uninitialized);
    int Written = 0, Last = 0;
    auto* Into = reinterpret_cast<unsigned char*>(Clear.data());
    if (EVP_DecryptUpdate(Context.get(), Into, &Written,
                          reinterpret_cast<const unsigned char*>(Data.constData()),
                          int(Data.size())) != 1 ||
        EVP_DecryptFinal_ex(Context.get(), Into + Written, &Last) != 1)
        return std::nullopt;
    Clear.truncate(Written + Last);
    return Clear;
}
