#pragma once

#include "capture/custom_snoop.h"

#include <cstdint>
#include <functional>

using TOnCaptureEvent = std::function<void(QObject* Sender, PPCAP_PKTHDR PKTHdr, PETH_HDR ETHHdr)>;

using TOnCaptureTCPDataEvent =
    std::function<void(QObject* Sender, PPCAP_PKTHDR PKTHdr, PETH_HDR ETHHdr, PIP_HDR IPHdr,
                       PTCP_HDR TCPHdr, const char* TCPData, int32_t TCPDataLen)>;

// Reports every captured frame unchanged.
class TSnoop final : public TCustomSnoop {
    Q_OBJECT

public:
    using TCustomSnoop::TCustomSnoop;
    // The capture thread calls DoCapture and the handler: it is stopped while they still exist.
    ~TSnoop() override { Close(); }
    TOnCaptureEvent OnCapture;

protected:
    void DoCapture() override;
};

// Reports the TCP segments that carry payload, with their headers and payload. The pointers are
// valid only during the event.
class TSnoopTCPData final : public TCustomSnoop {
    Q_OBJECT

public:
    explicit TSnoopTCPData(QObject* Owner = nullptr);
    ~TSnoopTCPData() override { Close(); }
    TOnCaptureTCPDataEvent OnCaptureTCPData;

protected:
    void DoCapture() override;
};
