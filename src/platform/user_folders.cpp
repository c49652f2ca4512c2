#include "platform/user_folders.h"

#include <QStandardPaths>

QString GetSpecialFolderPath(int Csidl) {
    QStandardPaths::StandardLocation Location;
    switch (Csidl) {
    case CSIDL_PERSONAL:
        Location = QStandardPaths::DocumentsLocation;
        break;
    case CSIDL_APPDATA:
        // The generic location: the caller appends the program's own folder name.
        Location = QStandardPaths::GenericDataLocation;
        break;
    default:
        return QString();
    }
    return QStandardPaths::writableLocation(Location);
}
