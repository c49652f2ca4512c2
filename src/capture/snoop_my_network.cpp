/*
 * Keeps IPAddress in step with the device that the inner TSnoop has selected. The constructor, and
 * each index change that takes effect, look that device's name up in the adapter table. The
 * adapter accessors forward to the inner snoop. Without one, they answer -1, an empty text or
 * null.
 */
#include "capture/snoop_my_network.h"

#include "common/ip_text.h"

TSnoopMyNetwork::TSnoopMyNetwork(QObject* Owner, TAdapterTable Table)
    : QObject(Owner), InnerSnoop(std::make_unique<TSnoop>()), AdapterTable(std::move(Table)) {
    RefreshAdapterInfo();
}

TSnoopMyNetwork::~TSnoopMyNetwork() = default;

int TSnoopMyNetwork::AdapterIndex() const {
    return InnerSnoop ? InnerSnoop->AdapterIndex() : -1;
}

void TSnoopMyNetwork::SetAdapterIndex(int Index) {
    if (!InnerSnoop)
        return;
    const int Before = InnerSnoop->AdapterIndex();
    InnerSnoop->SetAdapterIndex(Index);
    if (InnerSnoop->AdapterIndex() != Before)
        RefreshAdapterInfo();
}

QString TSnoopMyNetwork::AdapterDescription() const {
    return InnerSnoop ? InnerSnoop->AdapterDescription() : QString();
}

const QStringList* TSnoopMyNetwork::AdapterDescriptions() const {
    return InnerSnoop ? &InnerSnoop->AdapterDescriptions() : nullptr;
}

QString TSnoopMyNetwork::StrIP() const {
    return IPToStr(IPAddress);
}

void TSnoopMyNetwork::RefreshAdapterInfo() {
    if (!InnerSnoop)
        return;
    IPAddress = 0;
    const QString Device = InnerSnoop->AdapterName();
    if (Device.isEmpty())
        return;
    // The first entry with the device's name decides. A matching entry with no address leaves
    // IPAddress at 0.
    for (const TAdapterInfo& Adapter : AdapterTable()) {
        if (Adapter.Name == Device) {
            if (!Adapter.IPAddress.isEmpty())
                IPAddress = StrToIP(Adapter.IPAddress);
            return;
        }
    }
}
