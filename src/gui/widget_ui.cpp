/*
 * Carries out the application's requests on the desktop: message boxes over the active window, and
 * forwarding to the main window, settings window and popup given by Attach. Until Attach is
 * called, or after it is given nulls, the window requests do nothing. The desktop notifier is made
 * at the first ended download and opens its targets through OpenUrl.
 */
#include "gui/widget_ui.h"

#include "gui/alert_popup.h"
#include "gui/desktop_notifier.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

TWidgetUI::TWidgetUI() = default;
TWidgetUI::~TWidgetUI() = default;

void TWidgetUI::Attach(TFrmMain* Main, TFSettings* Settings, TAlertMsgF* Popup) {
    FrmMain = Main;
    FSettings = Settings;
    AlertMsgF = Popup;
}

// Over whichever window is active, so that a window kept on top cannot hide it.
void TWidgetUI::ShowMessage(const QString& Text) {
    // Each carriage return becomes a line break, so "a\r\nb" shows a blank line between a and b.
    QMessageBox Box(QMessageBox::NoIcon, QStringLiteral("Corvela"),
                    QString(Text).replace(u'\r', u'\n'), QMessageBox::Ok,
                    QApplication::activeWindow());
    Box.setObjectName(QStringLiteral("MessageBox"));
    Box.exec();
}

bool TWidgetUI::AskOkCancel(const QString& Text) {
    QMessageBox Box(QMessageBox::Information, QStringLiteral("Corvela"),
                    QString(Text).replace(u'\r', u'\n'), QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    Box.setObjectName(QStringLiteral("MessageBox"));
    // Cancel, Escape or closing the box all return false.
    return Box.exec() == QMessageBox::Ok;
}

void TWidgetUI::ProcessPendingEvents() {
    // Handles the events already queued and returns without waiting for more.
    QCoreApplication::processEvents();
}

void TWidgetUI::ShowSettingsTab(TSettingsPage Page) {
    if (FSettings)
        FSettings->ShowTab(Page);
}

void TWidgetUI::ShowMedia(const TMedia& Media) {
    if (AlertMsgF)
        AlertMsgF->ShowMedia(Media);
}

void TWidgetUI::HideMedia() {
    if (AlertMsgF)
        AlertMsgF->DisplayDown();
}

void TWidgetUI::ShowDLManager() {
    if (FrmMain)
        FrmMain->ShowDLManager();
}

bool TWidgetUI::OpenUrl(const QString& Target) {
    const QUrl Url = QUrl::fromUserInput(Target);
    return QDesktopServices::openUrl(Url);
}

void TWidgetUI::NotifyDownloadEnded(const TMedia& Media, const QString& Failure) {
    if (!Notifier) {
        Notifier = std::make_unique<TDesktopNotifier>();
        // The notifier is owned by this object, so the captured pointer cannot outlive it.
        Notifier->OnOpen = [this](const QString& Target) { OpenUrl(Target); };
    }
    Notifier->Notify(Media, Failure);
}
