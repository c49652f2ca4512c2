/*
 * Builds the five-tab settings window and moves values between its controls and a TSettingsForm.
 * FormShow loads the adapter list, fills the controls through FormFromSettings and ShowForm, lists
 * the formats, and calls App.StartEditingSettings. Save passes TakeForm's result to
 * App.ApplySettings and hides the window only when nothing was refused. Closing it by Cancel,
 * Escape or the title bar reaches App.StopEditingSettings through closeEvent. ShowTab uses the
 * page value as the tab index, so the tabs must be added in TSettingsPage order.
 */
#include "gui/settings_window.h"

#include "app/application.h"
#include "app/settings_form.h"
#include "gui/folder_edit.h"
#include "gui/log_view.h"
#include "gui/window_placement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <limits>

namespace {
// Hands back the same pointer with its own type, so a control can be created and named in one
// expression.
template <typename TControl> TControl* Named(TControl* Control, const char* Name) {
    Control->setObjectName(QString::fromLatin1(Name));
    return Control;
}

// The label is made without a parent; the layout it goes into reparents it. Unlike the save
// dialog, the accessible name keeps the whole text.
QLabel* LabelFor(const QString& Text, QWidget* Control) {
    auto* Caption = new QLabel(Text);
    Caption->setBuddy(Control);
    Control->setAccessibleName(Text);
    return Caption;
}

// The tree's single column needs no header.
QTreeWidget* NewTree(const char* Name, const QString& Caption) {
    auto* Tree = Named(new QTreeWidget, Name);
    Tree->header()->hide();
    Tree->setAccessibleName(Caption);
    return Tree;
}
} // namespace

TFSettings::TFSettings(TApplication& App, TUserInterface& UI, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint), App(App), UI(UI) {
    setObjectName(QStringLiteral("FSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    Pages = Named(new QTabWidget(this), "PageControl");
    // Tab index N must hold the page whose TSettingsPage value is N; for example, the menus' "Log"
    // item opens the fifth tab.
    Pages->addTab(NewGeneralPage(), QStringLiteral("General"));
    Pages->addTab(NewNetworkPage(), QStringLiteral("Network"));
    Pages->addTab(NewFormatsPage(), QStringLiteral("Supported Formats"));
    Pages->addTab(NewProxyPage(), QStringLiteral("Proxy"));
    Pages->addTab(NewLogPage(), QStringLiteral("Log"));

    QPushButton* Save = NewButton("BtnSave", QStringLiteral("Save"), &TFSettings::BtnSaveClick);
    QFont Bold = Save->font();
    Bold.setBold(true);
    Save->setFont(Bold);
    Save->setDefault(true);
    QPushButton* Cancel =
        NewButton("BtnCancel", QStringLiteral("Cancel"), &TFSettings::BtnCancelClick);
    // Escape goes the same way as the Cancel button, so it also closes the window.
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this,
            &TFSettings::BtnCancelClick);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(Save);
    Buttons->addWidget(Cancel);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Pages, 1);
    Layout->addLayout(Buttons);
    resize(560, 420);
    CentreOnScreen(this);
}

// Handler is a pointer to a member, so every button connects to its slot in one call.
QPushButton* TFSettings::NewButton(const char* Name, const QString& Caption,
                                   void (TFSettings::*Handler)()) {
    auto* Button = Named(new QPushButton(Caption, this), Name);
    connect(Button, &QPushButton::clicked, this, Handler);
    return Button;
}

QWidget* TFSettings::NewGeneralPage() {
    auto* Page = new QWidget;
    // The controls are made without a parent; the page's layout adopts them.
    Check_Startup =
        Named(new QCheckBox(QStringLiteral("Automatically start Corvela at Windows startup")),
              "Check_Startup");
    Check_Notify =
        Named(new QCheckBox(QStringLiteral("Notify me when a download completes or fails")),
              "Check_Notify");
    EdDefaultDLFolder = new TFolderEdit(QStringLiteral("EdDefaultDLFolder"));
    auto* Folder = new QHBoxLayout;
    Folder->addWidget(EdDefaultDLFolder, 1);
    Folder->addWidget(NewButton("BtnBrowseDefaultDLFolder", QStringLiteral("Browse..."),
                                &TFSettings::BtnBrowseDefaultDLFolderClick));
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(Check_Startup);
    Layout->addSpacing(8);
    Layout->addWidget(
        LabelFor(QStringLiteral("Default download folder:"), EdDefaultDLFolder->Edit));
    Layout->addLayout(Folder);
    Layout->addSpacing(8);
    Layout->addWidget(Check_Notify);
    EdDownloadsAtOnce = Named(new QSpinBox, "EdDownloadsAtOnce");
    EdDownloadsAtOnce->setRange(0, 100);
    // At 0 the box shows "no limit", but the value read back is still 0.
    EdDownloadsAtOnce->setSpecialValueText(QStringLiteral("no limit"));
    EdSpeedLimit = Named(new QSpinBox, "EdSpeedLimit");
    EdSpeedLimit->setRange(0, 1000000);
    EdSpeedLimit->setSuffix(QStringLiteral(" KB/s"));
    EdSpeedLimit->setSpecialValueText(QStringLiteral("no limit"));
    auto* Limits = new QGridLayout;
    Limits->addWidget(LabelFor(QStringLiteral("Downloads at once:"), EdDownloadsAtOnce), 0, 0);
    Limits->addWidget(EdDownloadsAtOnce, 0, 1);
    Limits->addWidget(LabelFor(QStringLiteral("Speed limit:"), EdSpeedLimit), 1, 0);
    Limits->addWidget(EdSpeedLimit, 1, 1);
    Limits->setColumnStretch(2, 1);
    Layout->addLayout(Limits);
    Layout->addStretch();
    return Page;
}

QWidget* TFSettings::NewNetworkPage() {
    auto* Page = new QWidget;
    cbxAdapter = Named(new QComboBox, "cbxAdapter"); // a choice only: nothing can be typed
    auto* Adapter = new QGroupBox(QStringLiteral("Network adapter"));
    auto* AdapterLayout = new QVBoxLayout(Adapter);
    AdapterLayout->addWidget(
        LabelFor(QStringLiteral("Select your Internet Network adapter:"), cbxAdapter));
    AdapterLayout->addWidget(cbxAdapter);
    AdapterLayout->addWidget(
        NewButton("BtnTryDetectAdapater",
                  QStringLiteral("Auto-detect Network adapter connected to Internet"),
                  &TFSettings::BtnTryDetectAdapaterClick),
        0, Qt::AlignLeft);
    // Snap length and time out are free text and go into the form as text; nothing here checks
    // them.
    EdSnapLen = Named(new QLineEdit, "EdSnapLen");
    EdTimeOut = Named(new QLineEdit, "EdTimeOut");
    CBThreadSafe =
        Named(new QCheckBox(QStringLiteral("Thread safe (default checked)")), "CBThreadSafe");
    auto* Expert = new QGroupBox(QStringLiteral("Advanced detection options (expert)"));
    auto* ExpertLayout = new QFormLayout(Expert);
    ExpertLayout->addRow(LabelFor(QStringLiteral("Snap Lenght (default 65536)"), EdSnapLen),
                         EdSnapLen);
    ExpertLayout->addRow(LabelFor(QStringLiteral("Time out (default 1000)"), EdTimeOut), EdTimeOut);
    ExpertLayout->addRow(CBThreadSafe);
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(Adapter);
    Layout->addWidget(Expert);
    Layout->addStretch();
    return Page;
}

QWidget* TFSettings::NewFormatsPage() {
    auto* Page = new QWidget;
    TVFormats = NewTree("TVFormats", QStringLiteral("Formats detected"));
    TVIgnoredExt = NewTree("TVIgnoredExt", QStringLiteral("Ignored extensions"));
    // The ignored extensions are shown, but the list cannot be used.
    TVIgnoredExt->setEnabled(false);
    EdMinFileSize = Named(new QSpinBox, "EdMinFileSize");
    // The minimum size is in KB, from 0 up to the largest int.
    EdMinFileSize->setRange(0, std::numeric_limits<int>::max());
    auto* Lists = new QGridLayout;
    Lists->addWidget(LabelFor(QStringLiteral("Formats detected"), TVFormats), 0, 0);
    Lists->addWidget(LabelFor(QStringLiteral("Ignored extensions"), TVIgnoredExt), 0, 1);
    Lists->addWidget(TVFormats, 1, 0);
    Lists->addWidget(TVIgnoredExt, 1, 1);
    Lists->setColumnStretch(0, 3);
    Lists->setColumnStretch(1, 1);
    auto* Size = new QHBoxLayout;
    Size->addWidget(
        LabelFor(QStringLiteral("Minimum file size: (0 to allow all sizes)"), EdMinFileSize));
    Size->addWidget(EdMinFileSize);
    Size->addWidget(new QLabel(QStringLiteral("KB")));
    Size->addStretch();
    auto* Layout = new QVBoxLayout(Page);
    Layout->addLayout(Lists, 1);
    Layout->addLayout(Size);
    return Page;
}

QWidget* TFSettings::NewProxyPage() {
    auto* Page = new QWidget;
    ProxyNoneRadioButton = Named(new QRadioButton(QStringLiteral("None")), "ProxyNoneRadioButton");
    ProxyHttpRadioButton = Named(new QRadioButton(QStringLiteral("HTTP")), "ProxyHttpRadioButton");
    ProxySocksRadioButton =
        Named(new QRadioButton(QStringLiteral("SOCKS")), "ProxySocksRadioButton");
    ProxyHostEdit = Named(new QLineEdit, "ProxyHostEdit");
    ProxyPortEdit = Named(new QLineEdit, "ProxyPortEdit");
    auto* Proxy = new QGroupBox(QStringLiteral("HTTP Proxy"));
    auto* Kinds = new QHBoxLayout;
    for (QRadioButton* Kind : {ProxyNoneRadioButton, ProxyHttpRadioButton, ProxySocksRadioButton})
        Kinds->addWidget(Kind);
    Kinds->addStretch();
    auto* ProxyLayout = new QFormLayout(Proxy);
    ProxyLayout->addRow(Kinds);
    ProxyLayout->addRow(LabelFor(QStringLiteral("Proxy Host"), ProxyHostEdit), ProxyHostEdit);
    ProxyLayout->addRow(LabelFor(QStringLiteral("Proxy Port"), ProxyPortEdit), ProxyPortEdit);
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(Proxy);
    Layout->addStretch();
    return Page;
}

QWidget* TFSettings::NewLogPage() {
    auto* Page = new QWidget;
    // The log view is built on App.Log.
    TVLog = new TLogView(App.Log, Page);
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(TVLog, 1);
    Layout->addWidget(NewButton("BtnExportLog", QStringLiteral("Export log as a text file"),
                                &TFSettings::BtnExportLogClick));
    return Page;
}

void TFSettings::ShowTab(TSettingsPage Page) {
    // show() on a window that is already visible sends no show event, so an open window only
    // changes tab and keeps its edited values.
    Pages->setCurrentIndex(Page);
    show();
    raise();
    activateWindow();
}

void TFSettings::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show from the program reloads the form, so a restore does not overwrite
    // unsaved edits.
    if (!Event->spontaneous())
        FormShow();
}

// Each time the window comes up: every control from the settings, then detection stops.
void TFSettings::FormShow() {
    cbxAdapter->clear();
    // The adapter list is refilled before the form, so the adapter index from FormFromSettings
    // refers to this list, whose count it receives.
    cbxAdapter->addItems(App.Control->AdapterChoices());
    ShowForm(FormFromSettings(*App.Settings, cbxAdapter->count()));
    FillFormats();
    App.StartEditingSettings();
    // Processing events here lets the window paint its new values at once.
    QCoreApplication::processEvents();
}

void TFSettings::ShowForm(const TSettingsForm& Form) {
    Check_Startup->setChecked(Form.Startup);
    Check_Notify->setChecked(Form.NotifyDownloads);
    EdDownloadsAtOnce->setValue(Form.DownloadsAtOnce);
    EdSpeedLimit->setValue(Form.SpeedLimit);
    EdMinFileSize->setValue(Form.MinFileSize);
    EdDefaultDLFolder->setText(Form.DestFolder);
    cbxAdapter->setCurrentIndex(Form.AdapterIndex);
    EdSnapLen->setText(Form.SnapLen);
    EdTimeOut->setText(Form.TimeOut);
    CBThreadSafe->setChecked(Form.ThreadSafe);
    (Form.ProxyType == PROXY_HTTP    ? ProxyHttpRadioButton
     : Form.ProxyType == PROXY_SOCKS ? ProxySocksRadioButton
                                     : ProxyNoneRadioButton)
        ->setChecked(true);
    ProxyHostEdit->setText(Form.ProxyHost);
    ProxyPortEdit->setText(Form.ProxyPort);
}

// This mirrors ShowForm field by field; a field added to TSettingsForm needs a line in both.
TSettingsForm TFSettings::TakeForm() const {
    TSettingsForm Form;
    Form.MinFileSize = EdMinFileSize->value();
    Form.Startup = Check_Startup->isChecked();
    Form.NotifyDownloads = Check_Notify->isChecked();
    Form.DownloadsAtOnce = EdDownloadsAtOnce->value();
    Form.SpeedLimit = EdSpeedLimit->value();
    Form.DestFolder = EdDefaultDLFolder->text();
    Form.AdapterIndex = cbxAdapter->currentIndex();
    Form.SnapLen = EdSnapLen->text();
    Form.TimeOut = EdTimeOut->text();
    Form.ThreadSafe = CBThreadSafe->isChecked();
    // With no button checked, the type is PROXY_NONE.
    Form.ProxyType = ProxyHttpRadioButton->isChecked()    ? PROXY_HTTP
                     : ProxySocksRadioButton->isChecked() ? PROXY_SOCKS
                                                          : PROXY_NONE;
    Form.ProxyHost = ProxyHostEdit->text();
    Form.ProxyPort = ProxyPortEdit->text();
    return Form;
}

// The table as formats.ini has it; the ticks are shown, never stored.
void TFSettings::FillFormats() {
    // Each format becomes a checkable top row holding its content type, with two child rows: its
    // description and "*." followed by its extension, so "mp4" gives "*.mp4".
    TVFormats->clear();
    for (const TSupportedFormats& Format : App.Settings->Formats) {
        auto* Item = new QTreeWidgetItem(TVFormats, {Format.ContentType});
        Item->setCheckState(0, Format.Use ? Qt::Checked : Qt::Unchecked);
        new QTreeWidgetItem(Item, {Format.Desc});
        new QTreeWidgetItem(Item, {QStringLiteral("*.") + Format.Ext});
    }
    TVIgnoredExt->clear();
    for (const QString& Ext : App.Settings->IgnoredExtList)
        new QTreeWidgetItem(TVIgnoredExt, {Ext});
}

void TFSettings::BtnSaveClick() {
    // A returned message means the settings were refused.
    if (const auto Refused = App.ApplySettings(TakeForm())) {
        UI.ShowMessage(*Refused); // the window stays
        return;
    }
    QCoreApplication::processEvents();
    // hide() sends no close event, so a successful save does not go through FormClose and
    // StopEditingSettings.
    hide();
}

void TFSettings::BtnCancelClick() {
    close();
}

void TFSettings::closeEvent(QCloseEvent* Event) {
    // Every close, Cancel and Escape included, ends the editing here.
    QWidget::closeEvent(Event);
    FormClose();
}

void TFSettings::FormClose() {
    App.StopEditingSettings();
    QCoreApplication::processEvents();
}

void TFSettings::BtnTryDetectAdapaterClick() {
    // A negative index means no adapter was found; the current selection stays as it was.
    const int Found = App.Control->GetAdaptaterIndex();
    if (Found < 0) {
        UI.ShowMessage(
            QStringLiteral("Unable to auto-detect your network adpater, please select it "
                           "manually"));
        return;
    }
    cbxAdapter->setCurrentIndex(Found);
    UI.ShowMessage(
        QStringLiteral("Your network adapter connected to Internet has been successfully "
                       "detected!"));
}

// Shows the folder in the desktop's file browser; choosing is the folder field's own button.
void TFSettings::BtnBrowseDefaultDLFolderClick() {
    // The folder's text is passed to OpenUrl as it stands.
    UI.OpenUrl(EdDefaultDLFolder->text());
}

void TFSettings::BtnExportLogClick() {
    // The proposed file lies in the home folder, with a name that ExportFileName builds from
    // today's date.
    const QString Proposed =
        QDir(QDir::homePath()).filePath(TActivityLog::ExportFileName(QDate::currentDate()));
    const QString File =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export log as a text file"), Proposed);
    // The file dialog returns an empty name when it is cancelled, and then nothing is written.
    if (File.isEmpty())
        return;
    QString Error;
    // Export fills Error when it fails, and that text is shown as is.
    if (!App.Log.Export(File, &Error))
        UI.ShowMessage(Error);
}
