#include "common/safe_file_name.h"

#include <QDateTime>

QString SafeFileNamePart(const QString& Name) {
    QString Safe = Name;
    for (QChar& C : Safe) {
        bool Refused =
            C == u'/' || C == u'\\' || C.unicode() < 32 || C.unicode() == 127 || C.isNonCharacter();
#ifdef _WIN32
        Refused = Refused || QStringView(u"<>:\"|?*").contains(C);
#endif
        if (Refused)
            C = u'_';
    }
    return Safe;
}

QString TimeStampFileName() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
}
