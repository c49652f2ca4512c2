#include "capture/snoop.h"

#include "capture/frame_decoding.h"
#include "capture/http_start_filter.h"

#include <pcap/pcap.h>

void TSnoop::DoCapture() {
    if (OnCapture)
        OnCapture(this, PacketHeader, reinterpret_cast<PETH_HDR>(PacketData));
}

TSnoopTCPData::TSnoopTCPData(QObject* Owner) : TCustomSnoop(Owner) {
    // Only segments that begin a request or a response are ever looked at: the rest stays in
    // the kernel. A link without VLAN tags refuses the tagged form; a device that refuses both
    // gets every TCP segment.
    Filter = HttpStartFilter(true);
    FallbackFilters = {HttpStartFilter(false), AllTcpFilter};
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
