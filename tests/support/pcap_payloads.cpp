/*
 * Replays a pcap file through the media detector. Each frame's IP and TCP headers are located with
 * the capture decoding helpers, and every frame with a TCP payload is passed to the detector, one
 * at a time.
 */
#include "support/pcap_payloads.h"

#include "capture/frame_decoding.h"
#include "detection/media_detector.h"

#include <pcap/pcap.h>

int FeedCaptureFile(const QString& FileName, TMediaDetector& Detector) {
    char Error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* Handle = pcap_open_offline(FileName.toLocal8Bit().constData(), Error);
    if (!Handle)
        return -1;
    int Delivered = 0;
    pcap_pkthdr* Header = nullptr;
    const u_char* Data = nullptr;
    // pcap_next_ex returns 1 for each packet read; end of file and read errors both end the loop,
    // which keeps the count reached so far.
    while (pcap_next_ex(Handle, &Header, &Data) == 1) {
        const auto* Frame = reinterpret_cast<PETH_HDR>(Data);
        PIP_HDR IP = nullptr;
        PTCP_HDR TCP = nullptr;
        const char* Payload = nullptr;
        int32_t Length = 0;
        // Frames whose IP or TCP header or payload cannot be found are skipped and not counted.
        // caplen, the captured length, goes to each helper.
        if (GetIPHeader(Frame, Header->caplen, &IP) &&
            GetTCPHeader(Frame, Header->caplen, IP, &TCP) &&
            GetTCPData(Frame, Header->caplen, IP, TCP, &Payload, &Length)) {
            Detector.TCPDataCaptureTCPData(nullptr, Header, Frame, IP, TCP, Payload, Length);
            ++Delivered;
        }
    }
    pcap_close(Handle);
    return Delivered;
}
