#include "detection/media.h"

#include <QDir>

QString TMedia::DestinationIn(QString Folder) const {
    if (!Folder.endsWith(u'/') && !Folder.endsWith(QDir::separator()))
        Folder += QDir::separator();
    return Folder + FileName + u'.' + Ext;
}
