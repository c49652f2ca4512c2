/*
 * Copies one proxy setting onto a download client: only the HTTP proxy fields or only the SOCKS
 * fields are filled, according to the proxy type, and the other pair is cleared.
 */
#pragma once

#include "settings/settings.h"

// The settings' proxy on a client of the engine's kind (THttpCli, TMultipartHttpDownloader).
template <typename TClient> void ApplyProxySettings(TClient& Client, const TProxySettings& Proxy) {
    const bool Http = Proxy.ProxyType == PROXY_HTTP;
    const bool Socks = Proxy.ProxyType == PROXY_SOCKS;
    // Any type other than PROXY_HTTP or PROXY_SOCKS leaves all four fields and SocksLevel empty.
    Client.Proxy = Http ? Proxy.ProxyHost : QString();
    Client.ProxyPort = Http ? Proxy.ProxyPort : QString();
    Client.SocksServer = Socks ? Proxy.ProxyHost : QString();
    Client.SocksPort = Socks ? Proxy.ProxyPort : QString();
    Client.SocksLevel = Socks ? QStringLiteral("5") : QString();
    Client.ExtraCaFile = Proxy.ExtraCaFile;
}
