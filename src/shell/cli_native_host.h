#pragma once

#include <QStringList>

// corvela-cli native-host: the browser extension's native-messaging host.
int RunNativeHost(const QStringList& Arguments);
