#pragma once

#include "settings/supported_formats.h"

#include <QHash>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>

inline const QString PROXY_NONE = QStringLiteral("PROXY_NONE");
inline const QString PROXY_HTTP = QStringLiteral("PROXY_HTTP");
inline const QString PROXY_SOCKS = QStringLiteral("PROXY_SOCKS");

struct TProxySettings {
    QString ProxyType; // PROXY_NONE, PROXY_HTTP or PROXY_SOCKS
    QString ProxyHost;
    QString ProxyPort; // as typed
    // A PEM file of certificate authorities trusted beside the system's (tests, private networks).
    QString ExtraCaFile;
};

// Where the settings live. Empty fields take the platform's places: the user's settings store,
// the user's autostart folder and the running program's path.
struct TSettingsPlaces {
    QString StoreFile;
    QString AutostartFolder;
    QString ExePath;
};

// How the settings tell a person what could not be read.
using TShowMessage = std::function<void(const QString& Text)>;

// Raised by Save when the store cannot be written; the settings in memory are unchanged.
class ESettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every user setting, read from the store at creation and written back only by Save. Also holds
// the supported-formats table and the parsed ignored extensions.
class TSettings final {
public:
    explicit TSettings(TShowMessage ShowMessage, TSettingsPlaces Places = {});
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    QString DestFolder;
    qint32 MinFileSize = 0; // KB of 1024 bytes
    bool Startup = false;
    QString IgnoredExtensions; // as stored: "exe,zip,msi,dat"
    QList<TSupportedFormats> Formats;
    QStringList IgnoredExtList;  // ".EXE", ".ZIP", ...
    QStringList ContentTypes;    // upper-cased content types of the enabled formats
    qint32 NotificationType = 0; // 0: show a popup, anything else: download at once
    qint32 AdapterIndex = 0;
    qint32 PcapSnapLen = 0;
    qint32 PcapFlags = 0;
    qint32 PcapTimeOut = 0;
    bool PcapThreadSafe = false;
    TProxySettings Proxy;
    bool NotifyDownloads = true; // a desktop notification when a download completes or fails
    qint32 DownloadsAtOnce = 0;  // 0: every download runs at once; else the others wait in turn
    qint32 SpeedLimit = 0;       // KB/s (of 1024 bytes) for all downloads together; 0: none

    // Reads every value on its own, each with its default when missing. A value that cannot be
    // read (or a store that cannot) takes its default, is named in LoadNotes, and brings the
    // message "Unable to read settings from registry" once.
    void Load();
    // One line per value that could not be read, for the activity log.
    QStringList LoadNotes;

    // Brings the start-at-log-on entry in line with Startup, then writes the values as one batch:
    // a value that could not be read is written only once it was changed, so that what the
    // store holds there is never replaced by a default. Throws ESettingsWriteError when the
    // store cannot be written.
    void Save();

    void SetIgnoredExtensions(const QString& Text);

    // Reads the supported-formats table; false (with a message) when the file is missing or
    // unreadable, the table then unchanged.
    bool LoadFormats(const QString& FileName);

    QString StoreFileName() const;
    // How a window's part was left (a list's column widths and order), kept in the store under
    // "Views/<Name>"; empty when never kept.
    QByteArray ViewState(const QString& Name) const;
    void SetViewState(const QString& Name, const QByteArray& State);

    using TStoredField = std::variant<qint32 TSettings::*, bool TSettings::*, QString TSettings::*,
                                      QString TProxySettings::*>;

private:
    QVariant FieldValue(const TStoredField& Field) const;

    // The values that could not be read, with the default each took.
    QHash<QString, QVariant> Unread;
    TShowMessage ShowMessage;
    TSettingsPlaces Places;
    std::unique_ptr<QSettings> Storage;
};
