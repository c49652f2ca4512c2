// Frames of any link type, decoded and handed to the detection one after another. The input is a
// sequence of [link type: 1 byte index][length: 2 bytes little-endian][frame bytes]. Nothing may
// crash, hang, leak or read outside a frame, whatever the frames hold.
#include "capture/frame_decoding.h"
#include "detection/media_detector.h"
#include "fuzz_support.h"

#include <pcap/dlt.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzDetection Rig;
    static const int LinkTypes[] = {DLT_EN10MB,     DLT_RAW,  DLT_IPV4, DLT_LINUX_SLL,
                                    DLT_LINUX_SLL2, DLT_NULL, DLT_LOOP, DLT_IPV6};
    TFuzzInput In(Data, Size);
    while (!In.Empty()) {
        const int LinkType = LinkTypes[In.Byte() % std::size(LinkTypes)];
        const QByteArray Frame = In.Piece(In.Short());
        const auto* Eth = reinterpret_cast<PETH_HDR>(Frame.constData());
        const auto Len = uint32_t(Frame.size());
        PIP_HDR Ip = nullptr;
        PTCP_HDR Tcp = nullptr;
        const char* Payload = nullptr;
        int32_t PayloadLen = 0;
        if (GetIPHeader(Eth, Len, &Ip, LinkType) && GetTCPHeader(Eth, Len, Ip, &Tcp) &&
            GetTCPData(Eth, Len, Ip, Tcp, &Payload, &PayloadLen))
            Rig.Detector.TCPDataCaptureTCPData(nullptr, nullptr, Eth, Ip, Tcp, Payload, PayloadLen);
    }
    return 0;
}
