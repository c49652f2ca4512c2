#pragma once

#include <QStringList>

// corvela-cli browser-setup: installs (or removes) the native-messaging host's manifests.
int RunBrowserSetup(const QStringList& Arguments);
