// The detection's cost per TCP payload, with no request waiting and with 100 000 waiting: the two
// must cost the same.
#include "detection/media_detector.h"
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "settings/settings.h"
#include "support/segments.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
constexpr uint32_t Desktop = DesktopAddr;
constexpr uint32_t Server = ServerAddr;
constexpr uint32_t Crowd = 0xCB007180; // where the waiting requests went

struct TBench {
    explicit TBench(int64_t Waiting)
        : Settings([](const QString& Text) { std::fprintf(stderr, "%s\n", qPrintable(Text)); },
                   {Dir.filePath("s.ini"), Dir.filePath("a"), {}}) {
        Settings.ContentTypes = {"VIDEO/X-FLV", "VIDEO/MP4"};
        Settings.Formats = {{"video/x-flv", true, "Flash Video", "flv"},
                            {"video/mp4", true, "MPEG-4 Video", "mp4"}};
        Detector.SetOwnIP("198.51.100.2");
        Detector.DetectionActive = true;
        Detector.Clock = [] { return qint64(0); };
        Detector.OnShowMedia = [](const TMedia&) {};
        const QByteArray Get = "GET /crowd/item.flv HTTP/1.1\r\nHost: crowd.example\r\n"
                               "User-Agent: Mozilla/5.0\r\nAccept: */*\r\n\r\n";
        for (int64_t I = 0; I < Waiting; ++I)
            Detector.HandleSegment(Desktop, Crowd + uint32_t(I / 50000), 1024 + int(I % 50000), 80,
                                   Get);
    }
    void Deliver(const QByteArray& F) {
        constexpr int Headers = 54;
        Detector.TCPDataCaptureTCPData(nullptr, nullptr, reinterpret_cast<PETH_HDR>(F.data()),
                                       reinterpret_cast<PIP_HDR>(F.data() + 14),
                                       reinterpret_cast<PTCP_HDR>(F.data() + 34),
                                       F.constData() + Headers, int32_t(F.size() - Headers));
    }

    QTemporaryDir Dir;
    TActivityLog Log;
    TDebugLog DebugLog{false};
    TSettings Settings;
    TMediaDetector Detector{Settings, Log, DebugLog};
};

// A body segment of a transfer: the commonest payload by far.
void BM_BodySegment(benchmark::State& State) {
    TBench Bench(State.range(0));
    const QByteArray Body = MakeFrame(Server, Desktop, 80, 40000, QByteArray(1448, 'b'));
    for (auto _ : State)
        Bench.Deliver(Body);
    State.counters["pending"] = double(Bench.Detector.PendingRequests.Count());
}

// A GET and the first segment of its response, not a media (text/html): store, pair, decide.
void BM_RequestAndResponse(benchmark::State& State) {
    TBench Bench(State.range(0));
    const QByteArray Get = MakeFrame(Desktop, Server, 40000, 80,
                                     "GET /page.html HTTP/1.1\r\nHost: www.example\r\n"
                                     "User-Agent: Mozilla/5.0\r\nAccept: */*\r\n\r\n");
    QByteArray Response = "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html\r\n"
                          "Content-Length: 5120\r\nConnection: keep-alive\r\n\r\n";
    Response += QByteArray(1448 - Response.size(), 'h');
    const QByteArray First = MakeFrame(Server, Desktop, 80, 40000, Response);
    for (auto _ : State) {
        Bench.Deliver(Get);
        Bench.Deliver(First);
    }
    State.counters["pending"] = double(Bench.Detector.PendingRequests.Count());
}

// A GET and the response of a new media each time: the whole decision and the hand-off.
void BM_DetectedMedia(benchmark::State& State) {
    TBench Bench(State.range(0));
    const QByteArray Response = MakeFrame(Server, Desktop, 80, 40000,
                                          "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n"
                                          "Content-Length: 5242880\r\n\r\n");
    int64_t N = 0;
    for (auto _ : State) {
        State.PauseTiming();
        const QByteArray Get = MakeFrame(Desktop, Server, 40000, 80,
                                         "GET /v/" + QByteArray::number(N++) +
                                             ".mp4 HTTP/1.1\r\nHost: cdn.example\r\n\r\n");
        State.ResumeTiming();
        Bench.Deliver(Get);
        Bench.Deliver(Response);
    }
    State.counters["pending"] = double(Bench.Detector.PendingRequests.Count());
}

BENCHMARK(BM_BodySegment)->Arg(0)->Arg(100000);
BENCHMARK(BM_RequestAndResponse)->Arg(0)->Arg(100000);
BENCHMARK(BM_DetectedMedia)->Arg(0)->Arg(100000);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
