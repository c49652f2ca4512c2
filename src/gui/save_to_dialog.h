#pragma once

#include "detection/media.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;
class TAlertMsgF;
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
    void BtnBrowseClick();

    TMedia Media;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QLineEdit* EdUrl = nullptr;
    QLineEdit* EdFileName = nullptr;
    QLineEdit* EdSaveTo = nullptr;
    QToolButton* BtnBrowse = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QLineEdit* NewField(const char* Name, const char* LabelName, const QString& Label,
                        QPoint LabelAt, QRect Where);

    TApplication& App;
    TAlertMsgF& Popup;
};
