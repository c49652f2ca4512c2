/*
 * Fetches at most the first 1024 bytes of the update file with libcurl and compares the version in
 * it with the one the program was built with. Check runs Download, which fills Content, and then
 * Compare, which reads Content against CurrentVersion. The constructor fills CurrentVersion once.
 * The file holds either a dotted version, or FORCE, a dash and a dotted version. Both versions are
 * split into parts and compared as numbers, part by part.
 */
#include "app/updater.h"

#include "common/delimited_text.h"
#include "downloads/own_connections.h"

#include <curl/curl.h>
#include <memory>

namespace {
constexpr qsizetype FirstBlock = 1024;

QList<QByteArray> Pieces(const QString& Text, char Delimiter) {
    return SplitDelimited(Text.toLatin1(), Delimiter);
}

// A libcurl write callback that appends only what fills Block up to 1024 bytes. A return other
// than Size*Count makes libcurl stop with CURLE_WRITE_ERROR. For example, with 700 bytes held and
// 600 arriving, it appends 324 and returns 0.
size_t KeepFirstBlock(char* Data, size_t Size, size_t Count, void* Into) {
    auto& Block = *static_cast<QByteArray*>(Into);
    const qsizetype Wanted = qMin<qsizetype>(FirstBlock - Block.size(), qsizetype(Size * Count));
    Block.append(Data, Wanted);
    // One block is all the check reads: the transfer ends once it is there.
    return Block.size() >= FirstBlock ? 0 : Size * Count;
}
} // namespace

TUpdater::TUpdater(QString Url) : Url(std::move(Url)) {
    if (!GetFileVersion(CurrentVersion))
        CurrentVersion.clear();
}

bool TUpdater::GetFileVersion(QString& Version) {
    Version = QStringLiteral(CORVELA_VERSION);
    return !Version.isEmpty();
}

TUpdateResult TUpdater::Check() {
    return Download(Url) ? Compare() : urUnreachable;
}

bool TUpdater::Download(const QString& Address) {
    // The deleter frees the handle on every return below, including the early ones.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> Easy(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!Easy)
        return false;
    QByteArray Block;
    const QByteArray Target = Address.toUtf8();
    curl_easy_setopt(Easy.get(), CURLOPT_URL, Target.constData());
    curl_easy_setopt(Easy.get(), CURLOPT_USERAGENT, "Corvela"); // the application's title
    curl_easy_setopt(Easy.get(), CURLOPT_WRITEFUNCTION, &KeepFirstBlock);
    curl_easy_setopt(Easy.get(), CURLOPT_WRITEDATA, &Block);
    curl_easy_setopt(Easy.get(), CURLOPT_TIMEOUT_MS, long(TimeoutMs));
    // Keeps libcurl from using signals to enforce the time-out, since signals cannot be shared
    // safely in a program that runs several threads.
    curl_easy_setopt(Easy.get(), CURLOPT_NOSIGNAL, 1L);
    // The proxy comes from the system's settings (http_proxy and the like), as libcurl reads them.
    TOwnConnections::Instance().Watch(Easy.get()); // its answer is no media to detect
    const CURLcode Result = curl_easy_perform(Easy.get());
    TOwnConnections::Instance().Release(Easy.get());
    // A write error counts as success only when the callback cut the transfer after a full block.
    // For example, a 300-byte file ends with CURLE_OK, while a 5000-byte one ends with
    // CURLE_WRITE_ERROR and 1024 bytes kept.
    if (Result != CURLE_OK && !(Result == CURLE_WRITE_ERROR && Block.size() >= FirstBlock))
        return false;
    Content = QString::fromLatin1(Block);
    return true;
}

TUpdateResult TUpdater::Compare() const {
    const QList<QByteArray> Own = Pieces(CurrentVersion, '.');
    const QList<QByteArray> File = Pieces(Content, '-');
    if (File.isEmpty())
        return urError;
    const bool Forced = File.first() == "FORCE";
    const QList<QByteArray> Published =
        Pieces(QString::fromLatin1(File.size() == 2 ? File[1] : File[0]), '.');
    // A published version with three parts against an own version with four is not compared at
    // all.
    if (Published.size() != Own.size())
        return urUnreachable;
    bool Newer = false;
    for (qsizetype Part = 0; Part < Own.size(); ++Part) {
        bool OwnOk = false, PublishedOk = false;
        const qulonglong Mine = Own[Part].toULongLong(&OwnOk);
        const qulonglong Theirs = Published[Part].toULongLong(&PublishedOk);
        if (!OwnOk || !PublishedOk)
            return urUnreachable; // not a version
        if (Theirs != Mine) {
            Newer = Theirs > Mine;
            break;
        }
    }
    if (!Newer)
        return urLatest;
    return Forced ? urForced : urAvailable;
}
