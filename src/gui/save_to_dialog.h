#pragma once

#include "detection/media.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAlertMsgF;
class TFolderEdit;
class TApplication;

// "New Download": the name and folder of a media announced by the popup, before its download
// starts. Each click on the popup's "Download now" opens one; it is deleted once closed.
class TFSaveTo final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFSaveTo)

public:
    TFSaveTo(TApplication& App, TAlertMsgF& Popup);

    void SetMedia(const TMedia& NewMedia);
    void BtnOkClick();
    void BtnCancelClick();

    TMedia Media;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QLineEdit* EdUrl = nullptr;
    QLineEdit* EdFileName = nullptr;
    TFolderEdit* EdSaveTo = nullptr;
    QComboBox* CbQuality = nullptr; // shown for a stream only

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QLabel* AddLabel(const char* Name, const QString& Label, QPoint At, QWidget* Field);

    TApplication& App;
    TAlertMsgF& Popup;
    QLabel* QualityLabel = nullptr;
};
