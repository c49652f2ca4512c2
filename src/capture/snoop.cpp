#include "capture/snoop.h"

#include "capture/frame_decoding.h"

#include <pcap/pcap.h>

void TSnoop::DoCapture() {
    if (OnCapture)
        OnCapture(this, PacketHeader, reinterpret_cast<PETH_HDR>(PacketData));
}

TSnoopTCPData::TSnoopTCPData(QObject* Owner) : TCustomSnoop(Owner) {
    Filter = QStringLiteral("tcp");
}

void TSnoopTCPData::DoCapture() {
    if (!OnCaptureTCPData)
        return;
    const auto* Frame = reinterpret_cast<PETH_HDR>(PacketData);
    const uint32_t Captured = PacketHeader->caplen;
    PIP_HDR IPHdr = nullptr;
    PTCP_HDR TCPHdr = nullptr;
    const char* TCPData = nullptr;
    int32_t TCPDataLen = 0;
    if (GetIPHeader(Frame, Captured, &IPHdr, LinkType()) &&
        GetTCPHeader(Frame, Captured, IPHdr, &TCPHdr) &&
        GetTCPData(Frame, Captured, IPHdr, TCPHdr, &TCPData, &TCPDataLen))
        OnCaptureTCPData(this, PacketHeader, Frame, IPHdr, TCPHdr, TCPData, TCPDataLen);
}
