/*
 * Reads an INI-style formats file into a list of content types, each with a use flag, a
 * description and a default extension. A file that cannot be opened, read or parsed gives nothing,
 * never a partial list.
 */
#include "settings/supported_formats.h"

#include <QFile>
#include <SimpleIni.h>

std::optional<QList<TSupportedFormats>> ReadFormatsFile(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray Content = File.readAll();
    if (File.error() != QFileDevice::NoError)
        return std::nullopt;

    CSimpleIniA Ini(/*a_bIsUtf8=*/true);
    if (Ini.LoadData(Content.constData(), size_t(Content.size())) < 0)
        return std::nullopt;

    CSimpleIniA::TNamesDepend Sections;
    Ini.GetAllSections(Sections);
    // Sorting by load order keeps the sections in the order they are written in the file.
    Sections.sort(CSimpleIniA::Entry::LoadOrder());

    QList<TSupportedFormats> Formats;
    for (const auto& Section : Sections) {
        if (*Section.pItem == '\0') // keys before the first section header
            continue;
        TSupportedFormats Format;
        Format.ContentType = QString::fromUtf8(Section.pItem);
        // Only the exact text "1" turns Use on; a missing key reads as "0", and "yes" or "true"
        // leave it off.
        Format.Use = qstrcmp(Ini.GetValue(Section.pItem, "use", "0"), "1") == 0;
        Format.Desc = QString::fromUtf8(Ini.GetValue(Section.pItem, "desc", ""));
        Format.Ext = QString::fromUtf8(Ini.GetValue(Section.pItem, "ext", ""));
        Formats.append(Format);
    }
    return Formats;
}
