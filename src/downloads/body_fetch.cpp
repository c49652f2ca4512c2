#include "downloads/body_fetch.h"

#include "downloads/http_cli.h"
#include "downloads/proxy_choice.h"
#include "downloads/request_codes.h"

namespace {
constexpr int HttpOk = 200;
constexpr int HttpPartial = 206;
} // namespace

TBodyFetch::TBodyFetch(const QUrl& Url, const TBrowserSession& Session, const TProxySettings& Proxy,
                       QObject* Parent)
    : QObject(Parent), Client(std::make_unique<THttpCli>()), Final(Url) {
    Client->URL = Url.toString(QUrl::FullyEncoded);
    Client->Session = Session;
    Client->KeepAlive = true;
    ApplyProxySettings(*Client, Proxy);
}

TBodyFetch::~TBodyFetch() {
    // An ended transfer raises no event into a fetch that is gone.
    Client->OnRequestDone = {};
    Client->Abort();
}

void TBodyFetch::Start(TThen Then) {
    Next = std::move(Then);
    Body.clear();
    TooLarge = false;
    Enough = false;
    Client->StallTimeoutSec = StallTimeoutSec;
    if (!Range.IsWhole()) {
        Client->ContentRangeBegin = QString::number(Range.Offset);
        Client->ContentRangeEnd = QString::number(Range.Offset + Range.Length - 1);
    }
    Client->OnLocationChange = [this](THttpCli* Sender) {
        Final = Final.resolved(QUrl(Sender->Location()));
    };
    Client->OnDocData = [this](THttpCli* Sender, const char* Data, qint64 Length) {
        if (Body.size() + Length > MaxBytes) {
            if (KeepFirst) {
                Body.append(Data, MaxBytes - Body.size());
                Enough = true;
            } else {
                TooLarge = true;
            }
            Sender->Abort();
            return;
        }
        Body.append(Data, Length);
    };
    Client->OnRequestDone = [this](THttpCli*, int Code) { Done(Code); };
    Client->GetASync();
}

void TBodyFetch::LimitRate() {
    Client->RateLimited = true;
}

void TBodyFetch::Abort() {
    Client->OnRequestDone = {};
    Client->Abort();
}

QByteArray TBodyFetch::Received() const {
    const int Now = Client->StatusCode();
    return Now == HttpOk || Now == HttpPartial ? Body : QByteArray();
}

void TBodyFetch::Done(int ConnectionEnd) {
    QString Why;
    Code = ConnectionEnd;
    HttpStatus = Client->StatusCode();
    RetryAfter = Client->RetryAfterSec();
    const int Status = HttpStatus;
    const qint64 Announced = Client->ContentLength();
    // Enough: the first MaxBytes bytes were all that was wanted, the transfer ended for it.
    if (TooLarge)
        Why = QStringLiteral("larger than %1 MB").arg(MaxBytes >> 20);
    else if (Code != ccCompleted && !Enough)
        Why = ConnectionCodeText(Code).isEmpty() ? QStringLiteral("connection failed")
                                                 : ConnectionCodeText(Code);
    else if (Status != HttpOk && !(Status == HttpPartial && !Range.IsWhole()))
        Why = QStringLiteral("HTTP %1").arg(Status);
    else if (Announced >= 0 && Body.size() != Announced && !Enough)
        Why = QStringLiteral("cut short: %1 of %2 bytes").arg(Body.size()).arg(Announced);
    if (Why.isEmpty() && !Range.IsWhole()) {
        if (Status == HttpOk) // the server ignored the range: the piece is taken from the whole
            Body = Body.mid(Range.Offset, Range.Length);
        if (Body.size() != Range.Length)
            Why = QStringLiteral("cut short: %1 of %2 bytes").arg(Body.size()).arg(Range.Length);
    }
    const QUrl Where = Final;
    const QByteArray Got = Why.isEmpty() ? std::exchange(Body, {}) : QByteArray();
    // The answer is given from the event loop: the client may not be freed in its own event.
    QMetaObject::invokeMethod(
        this,
        [this, Where, Got, Why] {
            if (Next)
                std::exchange(Next, {})(Where, Got, Why);
        },
        Qt::QueuedConnection);
}
