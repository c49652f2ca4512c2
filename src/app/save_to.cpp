#include "app/save_to.h"

#include "common/safe_file_name.h"

#include <QDir>

TMedia ChosenDownload(TMedia Media, const QString& Folder, const QString& FileName) {
    QString Destination = Folder;
    if (!Destination.endsWith(QDir::separator()) && !Destination.endsWith(u'/'))
        Destination += QDir::separator();
    // A name typed with separators in it stays in the folder chosen.
    Media.DestFile = Destination + SafeFileNamePart(FileName) + u'.' + Media.Ext;
    Media.FileName = FileName;
    return Media;
}
