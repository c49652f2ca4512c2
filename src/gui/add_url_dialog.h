#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class TApplication;
class TFolderEdit;

// "Add URL": a URL to download by hand, the folder it goes to and the name it gets (after the
// URL when left empty). It opens with the clipboard's URL, if it holds one; a URL the program
// refuses keeps the dialog open with the reason under it.
class TAddUrlDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAddUrlDialog)

public:
    explicit TAddUrlDialog(TApplication& App, QWidget* Parent = nullptr);

    void accept() override;

    QLineEdit* EdUrl = nullptr;
    TFolderEdit* EdFolder = nullptr;
    QLineEdit* EdName = nullptr;
    QLabel* Refusal = nullptr;

private:
    TApplication& App;
};
