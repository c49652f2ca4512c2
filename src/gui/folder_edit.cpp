/*
 * Pairs a line edit with a browse button that opens the folder picker at the current text. A
 * chosen folder replaces the text, and the names of both children are built from the given name.
 */
#include "gui/folder_edit.h"

#include "gui/image_lists.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TFolderEdit::TFolderEdit(const QString& Name, QWidget* Parent) : QWidget(Parent) {
    setObjectName(Name);
    Edit = new QLineEdit(this);
    Edit->setObjectName(Name + QStringLiteral("Text"));
    Browse = new QToolButton(this);
    Browse->setObjectName(Name + QStringLiteral("Browse"));
    Browse->setIcon(DownloadImage(12));
    Browse->setToolTip(QStringLiteral("Choose the folder"));
    Browse->setAccessibleName(QStringLiteral("Choose the folder"));
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    Layout->addWidget(Edit, 1);
    Layout->addWidget(Browse);
    // Focus given to this widget goes to the edit, so labels and the tab order reach the text.
    setFocusProxy(Edit);
    connect(Browse, &QToolButton::clicked, this, &TFolderEdit::ChooseFolder);
}

QString TFolderEdit::text() const {
    return Edit->text();
}

void TFolderEdit::setText(const QString& Folder) {
    Edit->setText(Folder);
}

void TFolderEdit::ChooseFolder() {
    const QString Folder = QFileDialog::getExistingDirectory(this, accessibleName(), Edit->text(),
                                                             QFileDialog::ShowDirsOnly);
    // Cancelling the picker gives an empty string and leaves the text alone; a chosen folder is
    // stored with the platform's separators.
    if (!Folder.isEmpty())
        Edit->setText(QDir::toNativeSeparators(Folder));
}
