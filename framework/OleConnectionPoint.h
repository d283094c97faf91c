// A connection point of a control: keeps the sinks that containers advise. The event point
// calls its sinks through IDispatch::Invoke; the property-notification point asks and tells
// its IPropertyNotifySink sinks about a change of a bindable property.
#pragma once

#include <vector>

#include "framework/Com.h"

class COleConnectionPoint final : public IConnectionPoint {
public:
    // owner: the connection point container, whose lifetime this object shares. A sink must
    // offer iid; for an event interface (dispatchSinks) IDispatch will do.
    COleConnectionPoint(IConnectionPointContainer* owner, const IID& iid, bool dispatchSinks) noexcept
        : m_owner(owner), m_eventIid(iid), m_bDispatchSinks(dispatchSinks) {}
    ~COleConnectionPoint();

    const IID& GetIid() const noexcept { return m_eventIid; }
    // Event point: calls every sink with the arguments given in declaration order.
    void Fire(DISPID dispid, const VARIANT* args, UINT count);
    // Property-notification point: false when a sink refuses the change.
    bool RequestEdit(DISPID dispid);
    void Changed(DISPID dispid);
    // Drops every sink (the control is going away).
    void DisconnectAll();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

private:
    struct Sink {
        DWORD cookie;
        ComPtr<IUnknown> sink;  // the interface asked for at Advise
    };
    std::vector<ComPtr<IUnknown>> Snapshot() const;

    IConnectionPointContainer* m_owner;
    IID m_eventIid;
    bool m_bDispatchSinks;
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

// IEnumConnectionPoints over the connection points of a control.
HRESULT CreateConnectionPointEnum(std::vector<IConnectionPoint*> points, IEnumConnectionPoints** out);
