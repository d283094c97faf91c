// The event connection point of a control: keeps the sinks that containers advise and
// calls them through IDispatch::Invoke when the control fires an event.
#pragma once

#include <vector>

#include "framework/Com.h"

class COleConnectionPoint final : public IConnectionPoint {
public:
    // owner: the connection point container, whose lifetime this object shares.
    COleConnectionPoint(IConnectionPointContainer* owner, const IID& eventIid) noexcept
        : m_owner(owner), m_eventIid(eventIid) {}
    ~COleConnectionPoint();

    // Calls every sink with the arguments given in declaration order.
    void Fire(DISPID dispid, const VARIANT* args, UINT count);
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
        ComPtr<IDispatch> dispatch;
    };
    IConnectionPointContainer* m_owner;
    IID m_eventIid;
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

// IEnumConnectionPoints over the single connection point of a control.
HRESULT CreateSingleConnectionPointEnum(IConnectionPoint* point, IEnumConnectionPoints** out);
