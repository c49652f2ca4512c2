/*
 * Renders the program's SVG icons from compiled-in resources into QIcons at fixed pixel sizes,
 * caching each by name for the life of the program. The public lookups map a name or a numeric
 * position to a resource name, and each of them goes through Rendered. Positions without a name
 * give an empty icon.
 */
#include "gui/image_lists.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The pictures are compiled into the windows' library, whose loader the linker would drop.
static void LoadPictures() {
    Q_INIT_RESOURCE(icons);
}

namespace {
QIcon Rendered(const QString& Name) {
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence the wrapper outside it; this static
    // runs it once, on the first lookup.
    static const bool Loaded = (LoadPictures(), true);
    Q_UNUSED(Loaded);
    static QHash<QString, QIcon> Cache;
    if (const auto Found = Cache.constFind(Name); Found != Cache.cend())
        return *Found;
    QSvgRenderer Svg(QStringLiteral(":/icons/%1.svg").arg(Name));
    QIcon Icon;
    if (Svg.isValid()) {
        // The sizes menus, trays and window managers ask for; larger ones are scaled down.
        for (const int Size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QPixmap Picture(Size, Size);
            Picture.fill(Qt::transparent);
            QPainter Painter(&Picture);
            Svg.render(&Painter);
            Painter.end();
            Icon.addPixmap(Picture);
        }
    }
    // An unreadable or absent SVG is cached as an empty icon too, so it is not looked up again.
    Cache.insert(Name, Icon);
    return Icon;
}

QIcon FromList(const QHash<int, const char*>& List, int Index) {
    const char* Name = List.value(Index);
    return Name ? Rendered(QString::fromLatin1(Name)) : QIcon();
}
} // namespace

QIcon ProgramIcon() {
    return Rendered(QStringLiteral("corvela"));
}

QIcon PopupImage(const char* Name) {
    return Rendered(QString::fromLatin1(Name));
}

QIcon MainImage(int Index) {
    static const QHash<int, const char*> List = {
        {0, "corvela"},  {1, "download-manager"}, {2, "exit"},         {4, "help"},
        {6, "settings"}, {7, "detection-off"},    {8, "check-update"}, {9, "web-site"},
    };
    return FromList(List, Index);
}

QIcon DownloadImage(int Index) {
    static const QHash<int, const char*> List = {
        {6, "pause"}, {7, "resume"}, {10, "delete"}, {12, "open-folder"}, {13, "open-file"},
    };
    return FromList(List, Index);
}
