#include "support/temp_places.h"

#include <QFile>

TTempPlaces::TTempPlaces() {
    Dir.setAutoRemove(true);
}

TSettingsPlaces TTempPlaces::Places() const {
    return TSettingsPlaces{StoreFile(), AutostartFolder(), ExePath};
}

QString TTempPlaces::WriteFile(const QString& Name, const QByteArray& Content) const {
    QFile File(Path(Name));
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    File.write(Content);
    return File.fileName();
}
