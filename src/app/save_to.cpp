/*
 * Turns the save-to dialog's choices into the media handed to the download, and lists a stream's
 * qualities for that dialog.
 */
#include "app/save_to.h"

#include "common/safe_file_name.h"

#include <QDir>

TMedia ChosenDownload(TMedia Media, const QString& Folder, const QString& FileName, int Quality) {
    QString Destination = Folder;
    if (!Destination.endsWith(QDir::separator()) && !Destination.endsWith(u'/'))
        Destination += QDir::separator();
    // A name typed with separators in it stays in the folder chosen.
    Media.DestFile = Destination + SafeFileNamePart(FileName) + u'.' + Media.Ext;
    // FileName keeps the name as typed; only DestFile uses the made-safe part.
    Media.FileName = FileName;
    const qsizetype Offered = Media.Stream ? Media.Stream->Qualities.size() : 0;
    // An index out of range falls back to 0: index 3 with 2 qualities becomes 0, as does any index
    // for a file.
    Media.QualityIndex = Quality >= 0 && Quality < Offered ? Quality : 0;
    return Media;
}

QStringList QualityChoices(const TMedia& Media) {
    QStringList Choices;
    if (Media.Stream)
        for (const TStreamQuality& Quality : Media.Stream->Qualities)
            Choices.append(Quality.Label());
    return Choices;
}
