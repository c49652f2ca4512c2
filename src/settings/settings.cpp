/*
 * Keeps the program's settings in TSettings fields, moved to and from a QSettings store through
 * one table that pairs each key with a member pointer and a default. Load visits each pointer's
 * type to fill its field, recording values it could not read in Unread and LoadNotes. Save updates
 * the autostart entry, then writes each field except an unread value still at its default, then
 * syncs and checks the status. FieldValue turns any field back into the form the store holds.
 */
#include "settings/settings.h"

#include "common/delimited_text.h"
#include "common/durable_file.h"
#include "common/header_text.h"
#include "platform/autostart.h"
#include "platform/settings_storage.h"
#include "platform/user_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <variant>

namespace {
const QString StartupEntryName = QStringLiteral("Corvela");

struct TStoredValue {
    const char* Name;
    TSettings::TStoredField Field;
    QVariant Default;
};

// The stored values with their defaults, in the order they are read and written.
QList<TStoredValue> StoredValues() {
    // Built on each call, so the default destination follows the current documents folder; an
    // empty folder yields a path that starts with the separator.
    const QString Documents = GetSpecialFolderPath(CSIDL_PERSONAL);
    return {
        {"NotificationType", &TSettings::NotificationType, 0},
        {"dest_folder", &TSettings::DestFolder, Documents + QDir::separator() + "Corvela"},
        {"min_file_size", &TSettings::MinFileSize, 400},
        {"startup", &TSettings::Startup, 1},
        {"ignored_extensions", &TSettings::IgnoredExtensions, QStringLiteral("exe,zip,msi,dat")},
        {"AdapterIndex", &TSettings::AdapterIndex, -1},
        {"PcapSnapLen", &TSettings::PcapSnapLen, 65536},
        {"PcapFlags", &TSettings::PcapFlags, 1},
        {"PcapTimeOut", &TSettings::PcapTimeOut, 1000},
        {"PcapThreadSafe", &TSettings::PcapThreadSafe, 1},
        {"ProxyType", &TProxySettings::ProxyType, PROXY_NONE},
        {"ProxyHost", &TProxySettings::ProxyHost, QString()},
        {"ProxyPort", &TProxySettings::ProxyPort, QString()},
        {"extra_ca_file", &TProxySettings::ExtraCaFile, QString()},
        {"notify_downloads", &TSettings::NotifyDownloads, 1},
        {"downloads_at_once", &TSettings::DownloadsAtOnce, 0},
        {"speed_limit", &TSettings::SpeedLimit, 0},
    };
}

// A stored integer; integers and Booleans are whole numbers in the store.
bool ReadInteger(const QVariant& Value, qint32* Result) {
    // A list comes from an INI value with commas; it is never taken as a number.
    if (Value.typeId() == QMetaType::QStringList)
        return false;
    bool Ok = false;
    *Result = Value.toString().trimmed().toInt(&Ok);
    return Ok;
}

// An INI reader takes an unquoted value with commas for a list; the setting is the text.
QString ReadString(const QVariant& Value) {
    if (Value.typeId() == QMetaType::QStringList)
        return Value.toStringList().join(u',');
    return Value.toString();
}
} // namespace

TSettings::TSettings(TShowMessage ShowMessage, TSettingsPlaces Places)
    : ShowMessage(std::move(ShowMessage)), Places(std::move(Places)),
      Storage(OpenSettingsStorage(this->Places.StoreFile)) {
    Load();
    // Derives IgnoredExtList from the text just loaded.
    SetIgnoredExtensions(IgnoredExtensions);
}

TSettings::~TSettings() = default;

QString TSettings::StoreFileName() const {
    return Storage->fileName();
}

QByteArray TSettings::ViewState(const QString& Name) const {
    return Storage->value(QStringLiteral("Views/") + Name).toByteArray();
}

void TSettings::SetViewState(const QString& Name, const QByteArray& State) {
    Storage->setValue(QStringLiteral("Views/") + Name, State);
    Storage->sync();
}

// The field's value as the store holds it: integers and Booleans as whole numbers.
QVariant TSettings::FieldValue(const TStoredField& Field) const {
    return std::visit(
        [&](auto Member) -> QVariant {
            using F = decltype(Member);
            // Booleans become 1 or 0, matching the form ReadInteger reads, so Save can compare
            // them with Unread.
            if constexpr (std::is_same_v<F, QString TProxySettings::*>)
                return Proxy.*Member;
            else if constexpr (std::is_same_v<F, bool TSettings::*>)
                return this->*Member ? 1 : 0;
            else
                return this->*Member;
        },
        Field);
}

void TSettings::Load() {
    Unread.clear();
    LoadNotes.clear();
    // When the store cannot be read, every value takes its default and is counted as unread.
    const bool Readable = Storage->status() == QSettings::NoError;
    for (const TStoredValue& Value : StoredValues()) {
        const QString Name = QString::fromLatin1(Value.Name);
        const bool Present = Readable && Storage->contains(Name);
        const QVariant Stored = Present ? Storage->value(Name) : Value.Default;
        bool Read = true;
        std::visit(
            [&](auto Field) {
                using F = decltype(Field);
                // Stored values go through ReadString to rejoin lists; defaults are converted
                // directly.
                const auto Text = [&] { return Present ? ReadString(Stored) : Stored.toString(); };
                if constexpr (std::is_same_v<F, QString TProxySettings::*>) {
                    Proxy.*Field = Text();
                } else if constexpr (std::is_same_v<F, QString TSettings::*>) {
                    this->*Field = Text();
                } else {
                    qint32 Number = 0;
                    // A failed read falls back to the default's number; for example,
                    // min_file_size=abc gives 400.
                    Read = ReadInteger(Stored, &Number);
                    if (!Read)
                        ReadInteger(Value.Default, &Number);
                    // Converts to the field's type; for a bool, any non-zero number gives true.
                    this->*Field = std::remove_reference_t<decltype(this->*Field)>(Number);
                }
            },
            Value.Field);
        // A value that was never read keeps what the store holds until the person sets it.
        if (!Readable || !Read)
            Unread.insert(Name, FieldValue(Value.Field));
        // The note shows the stored text and the value now in use, for example "Settings:
        // startup=yes cannot be read; 1 is used instead".
        if (Readable && !Read)
            LoadNotes.append(
                QStringLiteral("Settings: %1=%2 cannot be read; %3 is used instead")
                    .arg(Name, ReadString(Stored), FieldValue(Value.Field).toString()));
    }
    if (!Readable)
        LoadNotes.append(QStringLiteral("Settings: %1 cannot be read; the defaults are used")
                             .arg(Storage->fileName()));
    if (!LoadNotes.isEmpty())
        ShowMessage(QStringLiteral("Unable to read settings from registry"));
}

void TSettings::Save() {
    const QString AutostartFolder =
        Places.AutostartFolder.isEmpty() ? DefaultAutostartFolder() : Places.AutostartFolder;
    // The autostart entry is brought in line before any value is written, whatever the outcome of
    // that write.
    if (Startup) {
        const QString ExePath =
            Places.ExePath.isEmpty() ? QCoreApplication::applicationFilePath() : Places.ExePath;
        AddToStartup(AutostartFolder, StartupEntryName, ExePath);
    } else {
        RemoveFromStartup(AutostartFolder, StartupEntryName);
    }

    for (const TStoredValue& Value : StoredValues()) {
        const QString Name = QString::fromLatin1(Value.Name);
        const QVariant Current = FieldValue(Value.Field);
        const auto Unchanged = Unread.constFind(Name);
        // An unread value left as loaded is skipped, so stored "abc" for min_file_size stays; once
        // the person sets 500 it is written.
        if (Unchanged != Unread.constEnd() && *Unchanged == Current)
            continue; // what the store holds there stays as the person wrote it
        Storage->setValue(Name, Current);
    }
    // sync writes the batch; its status, checked after the folder sync, decides the exception, and
    // the fields keep their values so Save can be retried.
    Storage->sync();
    SyncFolderOf(Storage->fileName()); // the replaced file's new name reaches the disk
    if (Storage->status() != QSettings::NoError)
        throw ESettingsWriteError("Unable to write settings to " +
                                  Storage->fileName().toStdString());
}

void TSettings::SetIgnoredExtensions(const QString& Text) {
    // Cleared first, so each call replaces the list rather than adding to it.
    IgnoredExtList.clear();
    // Upper-cased before splitting, for example "exe,zip" gives ".EXE" and ".ZIP".
    for (const QByteArray& Item : SplitDelimited(AsciiUpper(Text).toUtf8(), ','))
        if (!Item.isEmpty()) // an empty item names no extension
            IgnoredExtList.append(u'.' + QString::fromUtf8(Item));
}

bool TSettings::LoadFormats(const QString& FileName) {
    if (!QFile::exists(FileName)) {
        ShowMessage(QStringLiteral("Supported formats file is not existing: ") + FileName);
        return false;
    }
    const auto Read = ReadFormatsFile(FileName);
    if (!Read) {
        ShowMessage(QStringLiteral("Unable to read supported formats file: ") + FileName);
        return false;
    }
    // Formats and ContentTypes are replaced only after a successful read.
    Formats = *Read;
    // Positions in ContentTypes must stay those of the enabled entries of Formats.
    ContentTypes.clear();
    for (const TSupportedFormats& Format : Formats)
        if (Format.Use)
            ContentTypes.append(AsciiUpper(Format.ContentType));
    return true;
}
