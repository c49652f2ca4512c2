#pragma once

#include <QString>

// The capture filter of the detection: only the TCP segments whose payload begins a request
// ("GET") or a response ("HTTP"), over IPv4 and IPv6, so that the body segments of downloads never
// leave the kernel. With VlanTags, also behind one or two 802.1Q/802.1ad tags (Ethernet only).
// IPv6 segments behind extension headers cannot be looked into by the filter and all pass.
QString HttpStartFilter(bool VlanTags);

// What a device gets when neither form compiles on it.
inline const QString AllTcpFilter = QStringLiteral("tcp");
