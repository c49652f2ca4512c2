/*
 * Builds the Add URL form and hands its three fields to TApplication::AddUrl on OK. The URL field
 * starts with the first URL found in the clipboard's text and the folder field with the configured
 * destination. accept closes the dialog only when AddUrl returns an empty reason; any other reason
 * is shown under the form and the dialog stays open.
 */
#include "gui/add_url_dialog.h"

#include "app/added_url.h"
#include "app/application.h"
#include "gui/folder_edit.h"
#include "gui/window_placement.h"
#include "settings/settings.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TAddUrlDialog::TAddUrlDialog(TApplication& App, QWidget* Parent) : QDialog(Parent), App(App) {
    setObjectName(QStringLiteral("AddUrlDialog"));
    setWindowTitle(QStringLiteral("Add URL"));
    // The dialog frees itself when closed, so a caller need not keep a pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    EdUrl = new QLineEdit(this);
    EdUrl->setObjectName(QStringLiteral("EdAddUrl"));
    EdUrl->setPlaceholderText(QStringLiteral("http://"));
    if (const QStringList Urls = UrlsIn(QGuiApplication::clipboard()->text()); !Urls.isEmpty())
        EdUrl->setText(Urls.first());
    EdFolder = new TFolderEdit(QStringLiteral("EdAddUrlFolder"), this);
    EdFolder->setText(App.Settings->DestFolder);
    EdName = new QLineEdit(this);
    EdName->setObjectName(QStringLiteral("EdAddUrlName"));
    EdName->setPlaceholderText(QStringLiteral("after the URL"));
    Refusal = new QLabel(this);
    Refusal->setObjectName(QStringLiteral("AddUrlRefusal"));
    Refusal->setWordWrap(true);
    Refusal->hide();
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Download now"));
    // accept is the override, so OK goes through AddUrl instead of closing at once.
    connect(Buttons, &QDialogButtonBox::accepted, this, &TAddUrlDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TAddUrlDialog::reject);
    auto* Form = new QFormLayout(this);
    Form->addRow(QStringLiteral("&URL:"), EdUrl);
    Form->addRow(QStringLiteral("&Save to:"), EdFolder);
    Form->addRow(QStringLiteral("File &name:"), EdName);
    Form->addRow(Refusal);
    Form->addRow(Buttons);
    EdFolder->Edit->setAccessibleName(QStringLiteral("Save to"));
    // The width is set to 480; the height is whatever the form needs.
    resize(480, sizeHint().height());
    CentreOnScreen(this);
}

void TAddUrlDialog::accept() {
    const QString Why = App.AddUrl(EdUrl->text(), EdFolder->text(), EdName->text());
    if (!Why.isEmpty()) {
        Refusal->setText(Why);
        Refusal->show();
        // Focus goes back to the URL field so it can be corrected.
        EdUrl->setFocus();
        return;
    }
    QDialog::accept();
}
