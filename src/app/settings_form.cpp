/*
 * Converts between the stored settings and the settings window's plain form values, and labels the
 * capture devices for the window's adapter list. FormFromSettings normalises values the window
 * cannot show. ApplyForm validates the typed numbers first and only then writes every field back.
 */
#include "app/settings_form.h"

#include "capture/custom_snoop.h"
#include "platform/adapter_info.h"
#include "settings/settings.h"

TSettingsForm FormFromSettings(const TSettings& Settings, int AdapterCount) {
    TSettingsForm Form;
    Form.Startup = Settings.Startup;
    Form.NotifyDownloads = Settings.NotifyDownloads;
    // Negative counts and limits show as 0, and ApplyForm stores them back as 0.
    Form.DownloadsAtOnce = qMax(0, Settings.DownloadsAtOnce);
    Form.SpeedLimit = qMax(0, Settings.SpeedLimit);
    Form.DestFolder = Settings.DestFolder;
    // A stored index of 5 with 3 adapters selects 0; with no adapters at all, the index is -1.
    Form.AdapterIndex = Settings.AdapterIndex >= 0 && Settings.AdapterIndex < AdapterCount
                            ? Settings.AdapterIndex
                            : (AdapterCount > 0 ? 0 : -1);
    Form.SnapLen = QString::number(Settings.PcapSnapLen);
    Form.TimeOut = QString::number(Settings.PcapTimeOut);
    Form.ThreadSafe = Settings.PcapThreadSafe;
    Form.ProxyType =
        Settings.Proxy.ProxyType == PROXY_HTTP || Settings.Proxy.ProxyType == PROXY_SOCKS
            ? Settings.Proxy.ProxyType
            : PROXY_NONE;
    Form.ProxyHost = Settings.Proxy.ProxyHost;
    Form.ProxyPort = Settings.Proxy.ProxyPort;
    Form.MinFileSize = Settings.MinFileSize;
    return Form;
}

std::optional<QString> ApplyForm(const TSettingsForm& Form, TSettings& Settings) {
    // Every number is checked before anything is taken over, so a refusal changes nothing.
    qint32 SnapLen = 0, TimeOut = 0;
    // SnapLen is checked before TimeOut, so when both are bad the message names SnapLen's text.
    // Blanks around a number are accepted.
    for (const auto& [Text, Value] :
         {std::pair{&Form.SnapLen, &SnapLen}, {&Form.TimeOut, &TimeOut}}) {
        bool Ok = false;
        *Value = Text->trimmed().toInt(&Ok);
        if (!Ok)
            return QStringLiteral("'%1' is not a valid integer value").arg(*Text);
    }
    Settings.MinFileSize = Form.MinFileSize;
    Settings.Startup = Form.Startup;
    Settings.NotifyDownloads = Form.NotifyDownloads;
    Settings.DownloadsAtOnce = qMax(0, Form.DownloadsAtOnce);
    Settings.SpeedLimit = qMax(0, Form.SpeedLimit);
    Settings.DestFolder = Form.DestFolder;
    Settings.AdapterIndex = Form.AdapterIndex;
    Settings.PcapSnapLen = SnapLen;
    Settings.PcapTimeOut = TimeOut;
    Settings.PcapThreadSafe = Form.ThreadSafe;
    // Any unknown proxy type is stored as none.
    Settings.Proxy.ProxyType =
        Form.ProxyType == PROXY_HTTP || Form.ProxyType == PROXY_SOCKS ? Form.ProxyType : PROXY_NONE;
    Settings.Proxy.ProxyHost = Form.ProxyHost;
    Settings.Proxy.ProxyPort = Form.ProxyPort;
    return std::nullopt;
}

QStringList AdapterChoices(const TCustomSnoop& Capture, const QList<TAdapterInfo>& Addresses) {
    QStringList Choices;
    for (qsizetype Index = 0; Index < Capture.AdapterNames().size(); ++Index) {
        const QString Name = Capture.AdapterNames()[Index];
        // A device with no description at that index is described by its name.
        const QString Description = Capture.AdapterDescriptions().value(Index, Name);
        QStringList Own;
        // When several entries share the name, the last one's addresses are used. The IPv4
        // address, if any, comes before the IPv6 ones.
        for (const TAdapterInfo& Info : Addresses)
            if (Info.Name == Name)
                Own = (Info.IPAddress.isEmpty() ? QStringList() : QStringList{Info.IPAddress}) +
                      Info.IPv6Addresses;
        const QString Address = Own.join(QStringLiteral(", "));
        // The name with its addresses is shown only when the description is just the name and at
        // least one address is known; otherwise the description alone is shown.
        Choices << (Description != Name || Address.isEmpty()
                        ? Description
                        : QStringLiteral("%1 (%2)").arg(Name, Address));
    }
    return Choices;
}
