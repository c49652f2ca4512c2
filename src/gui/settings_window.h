#pragma once

#include "app/user_interface.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TApplication;
class TFolderEdit;
class TLogView;
struct TSettingsForm;

// The settings window: five pages, "Save" and "Cancel". Every control is filled from the settings
// each time the window is shown and written back only by "Save". Detection is stopped while the
// window is shown and started again when it goes away.
class TFSettings final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFSettings)

public:
    TFSettings(TApplication& App, TUserInterface& UI, QWidget* Parent = nullptr);

    // Selects the page and shows the window (not modal).
    void ShowTab(TSettingsPage Page);

    void BtnSaveClick();
    void BtnCancelClick();
    void BtnTryDetectAdapaterClick();
    void BtnBrowseDefaultDLFolderClick();
    void BtnExportLogClick();

    QTabWidget* Pages = nullptr;
    QCheckBox* Check_Startup = nullptr;
    QCheckBox* Check_Notify = nullptr;
    QSpinBox* EdDownloadsAtOnce = nullptr;
    QSpinBox* EdSpeedLimit = nullptr;
    TFolderEdit* EdDefaultDLFolder = nullptr;
    QComboBox* cbxAdapter = nullptr;
    QLineEdit* EdSnapLen = nullptr;
    QLineEdit* EdTimeOut = nullptr;
    QCheckBox* CBThreadSafe = nullptr;
    QTreeWidget* TVFormats = nullptr;
    QTreeWidget* TVIgnoredExt = nullptr;
    QSpinBox* EdMinFileSize = nullptr;
    QRadioButton* ProxyNoneRadioButton = nullptr;
    QRadioButton* ProxyHttpRadioButton = nullptr;
    QRadioButton* ProxySocksRadioButton = nullptr;
    QLineEdit* ProxyHostEdit = nullptr;
    QLineEdit* ProxyPortEdit = nullptr;
    TLogView* TVLog = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    QWidget* NewGeneralPage();
    QWidget* NewNetworkPage();
    QWidget* NewFormatsPage();
    QWidget* NewProxyPage();
    QWidget* NewLogPage();
    QPushButton* NewButton(const char* Name, const QString& Caption, void (TFSettings::*Handler)());
    void FormShow();
    void FormClose();
    void ShowForm(const TSettingsForm& Form);
    TSettingsForm TakeForm() const;
    void FillFormats();

    TApplication& App;
    TUserInterface& UI;
};
