#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A folder field with its own button that opens the system's folder picker.
class TFolderEdit final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFolderEdit)

public:
    TFolderEdit(const QString& Name, QWidget* Parent = nullptr);

    QString text() const;
    void setText(const QString& Folder);

    QLineEdit* Edit = nullptr;
    QToolButton* Browse = nullptr;

private:
    void ChooseFolder();
};
