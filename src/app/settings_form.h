#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TCustomSnoop;
class TSettings;
struct TAdapterInfo;

// What the settings window shows and takes back, as plain values: the window only binds its
// controls to them.
struct TSettingsForm {
    bool Startup = false;
    bool NotifyDownloads = true;
    qint32 DownloadsAtOnce = 0;
    qint32 SpeedLimit = 0;
    QString DestFolder;
    int AdapterIndex = -1; // the item selected in the adapter list; -1 for none
    QString SnapLen;       // as typed
    QString TimeOut;       // as typed
    bool ThreadSafe = false;
    QString ProxyType; // PROXY_NONE, PROXY_HTTP or PROXY_SOCKS
    QString ProxyHost;
    QString ProxyPort;
    int MinFileSize = 0;
};

// The settings as the window shows them: an adapter index outside the list (-1 included) selects
// the first adapter, a proxy type other than HTTP or SOCKS shows as none.
TSettingsForm FormFromSettings(const TSettings& Settings, int AdapterCount);

// Takes the form into the settings, field by field, when every number in it is one; otherwise
// nothing changes and the message for the person is returned ("'%s' is not a valid integer
// value" with the text that is not).
std::optional<QString> ApplyForm(const TSettingsForm& Form, TSettings& Settings);

// The capture devices as a person recognises them: each one's description, or where a device has
// none (most Linux devices), its name and its IPv4 address.
QStringList AdapterChoices(const TCustomSnoop& Capture, const QList<TAdapterInfo>& Addresses);
