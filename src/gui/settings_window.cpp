#include "gui/settings_window.h"

#include "app/application.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

TFSettings::TFSettings(TApplication& App, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint), App(App) {
    setObjectName(QStringLiteral("FSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("PageControl"));
    for (const char* Caption : {"General", "Network", "Supported Formats", "Proxy"})
        Pages->addTab(new QWidget, QString::fromLatin1(Caption));
    Pages->addTab(NewLogPage(), QStringLiteral("Log"));

    auto* Save = new QPushButton(QStringLiteral("Save"), this);
    Save->setObjectName(QStringLiteral("BtnSave"));
    QFont Bold = Save->font();
    Bold.setBold(true);
    Save->setFont(Bold);
    Save->setDefault(true);
    auto* Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(Save, &QPushButton::clicked, this, &TFSettings::BtnSaveClick);
    connect(Cancel, &QPushButton::clicked, this, &TFSettings::BtnCancelClick);
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this,
            &TFSettings::BtnCancelClick);

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Save);
    Buttons->addWidget(Cancel);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Pages, 1);
    Layout->addLayout(Buttons);
    resize(520, 400);
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

QWidget* TFSettings::NewLogPage() {
    auto* Page = new QWidget;
    TVLog = new QListView(Page);
    TVLog->setObjectName(QStringLiteral("TVLog"));
    TVLog->setAccessibleName(QStringLiteral("Log"));
    TVLog->setModel(&App.Log);
    TVLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(TVLog);
    return Page;
}

void TFSettings::ShowTab(TSettingsPage Page) {
    Pages->setCurrentIndex(Page);
    show();
    raise();
    activateWindow();
}

void TFSettings::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!Event->spontaneous())
        FormShow();
}

void TFSettings::FormShow() {
    App.Control->ConnectSniffer(false);
    QCoreApplication::processEvents();
}

void TFSettings::BtnSaveClick() {
    App.SaveSettings();
    App.Control->ConnectSniffer(true);
    QCoreApplication::processEvents();
    hide();
}

void TFSettings::BtnCancelClick() {
    close();
}

void TFSettings::closeEvent(QCloseEvent* Event) {
    QWidget::closeEvent(Event);
    FormClose();
}

void TFSettings::FormClose() {
    App.Control->ConnectSniffer(true);
    QCoreApplication::processEvents();
}
