#pragma once

#include "app/user_interface.h"

#include <QWidget>

class QListView;
class QTabWidget;
class TApplication;

// The settings window: five pages, "Save" and "Cancel". Detection is stopped while it is shown,
// and started again when it goes away.
class TFSettings final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFSettings)

public:
    explicit TFSettings(TApplication& App, QWidget* Parent = nullptr);

    // Selects the page and shows the window (not modal).
    void ShowTab(TSettingsPage Page);

    void BtnSaveClick();
    void BtnCancelClick();

    QTabWidget* Pages = nullptr;
    QListView* TVLog = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    QWidget* NewLogPage();
    void FormShow();
    void FormClose();

    TApplication& App;
};
